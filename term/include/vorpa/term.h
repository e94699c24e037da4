// SPDX-License-Identifier: MIT
// vorpa::term: a host's progress, live on its terminal.  A thread of the
// view's own takes a snapshot of the chain under the host's lock ten times
// a second, and draws every running phase as a bar, nested under its
// parent, in one write(2) a frame; ended phases take a line each, pending
// ones are counted.  A feed that reports its job (vorpa::Job's) also gets
// a line for the job above its phases: "job running 1:02", "job succeeded
// in 1:02", "job failed after 0:03: <reason>" (frame.h).  Output that is
// no terminal, or a terminal whose TERM is unset or "dumb", gets plain
// lines instead, with no escape code: one when a phase changes its state,
// one when the job ends, and a line for each running phase every few
// seconds.  The view uses no colour, so NO_COLOR holds as it is: the words
// of a job's line tell a failed job from one that succeeded.
//
//   vorpa::Job job;                      // or a host's own lock and registry:
//   vorpa::term::View view(job.feed());  // View(mutex, registry, describer)
//   view.installSignalHandlers();        // optional: resize, Ctrl-Z, Ctrl-C
//   view.start();
//   ... the work, under the mutex; view.println("note") for a line above ...
//   view.stop();                         // the last frame, the cursor shown
//
// The terminal comes back whole: the cursor, hidden while bars are drawn,
// is shown again by stop(), by the destructor (an exception's unwinding
// included), by onSuspend() and onTerminate().  The view installs no
// signal handler unless asked: a host with handlers of its own calls the
// on...() members from them.
//
// Every text drawn is escaped (visible_text.h): a phase's name, state and
// current text, the job's reason, and the host's println() lines.

#ifndef VORPA_TERM_H_
#define VORPA_TERM_H_

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/feed.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/term/frame.h"
#include "vorpa/term/terminal.h"
#include "vorpa/term/visible_text.h"

namespace vorpa {
namespace term {

enum class Mode {
  kAuto,   // kLive when takesEscapes(fd, getenv("TERM")), else kPlain
  kLive,   // bars and cursor moves, whatever fd is
  kPlain,  // plain lines, whatever fd is
};

struct ViewOptions {
  // Where the view draws.  The view writes to it with write(2), never
  // through stdio, and does not close it.  A host flushes any stdio stream
  // on the same terminal before start(), and prints through println()
  // until stop(): anything else written there meanwhile is drawn over.
  int fd = STDERR_FILENO;
  Mode mode = Mode::kAuto;
  // From one frame to the next; at least 100 ms.
  std::chrono::milliseconds period{100};
  // kPlain: from one line for each running phase to the next.  A phase's
  // change of state, and the job's end, get their lines at the next frame
  // whatever this says.
  std::chrono::milliseconds plainReport{3000};
  // The size the view draws at when fd does not tell its own.
  TerminalSize fallbackSize{80, 24};
};

// Which handlers installSignalHandlers() installs; bits.
enum SignalSet : unsigned {
  kResizeSignal = 1,  // SIGWINCH: onResize()
  kStopSignals = 2,   // SIGTSTP: onSuspend(), then stop; SIGCONT: onContinue()
  kEndSignals = 4,    // SIGINT and SIGTERM: onTerminate(), then end by the signal
  kAllSignals = 7,
};

class View {
 public:
  // What the view draws from: a snapshot of the host's chain, taken when
  // the view calls it, on the view's thread.  It may throw; that frame is
  // then left out.
  using SnapshotSource = std::function<snapshot::Snapshot()>;

  // A view of registry, each snapshot taken with lock held
  // (snapshot::takeSnapshot(lock, registry)) and described by describer.
  // Lockable is any BasicLockable the host guards every call into the
  // registry and its phases with.  REQUIRES: lock and registry outlive the
  // view, and the registry's chain stays well formed while the view runs.
  template <class Lockable>
  View(Lockable& lock, Vp_ProgressCallbacks& registry, snapshot::Describer describer,
       ViewOptions options = {})
      : View(SnapshotSource([&lock, &registry] { return snapshot::takeSnapshot(lock, registry); }),
             std::move(describer), options) {}

  // A view of what source gives.  REQUIRES: source is not empty.
  View(SnapshotSource source, snapshot::Describer describer, ViewOptions options = {});

  // A view of a feed: a vorpa::Job's (Job::feed()), or registryFeed()'s.
  // REQUIRES: feed.source is not empty, and what it reads outlives the
  // view.
  explicit View(snapshot::Feed feed, ViewOptions options = {})
      : View(std::move(feed.source), std::move(feed.describer), options) {}

  // Ends the thread if it runs, without a last snapshot (so it never
  // waits for the host's lock or reads the chain, which may be gone),
  // leaves the last frame on the screen, and shows the cursor; then puts
  // back the signal actions installSignalHandlers() replaced.
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // What the view draws: kLive or kPlain, as ViewOptions::mode decided.
  TerminalKind kind() const;

  // Starts the thread, which draws its first frame at once; does nothing
  // when called again.  The thread blocks the signals a host handles
  // itself (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT,
  // SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD), so that they reach the host's
  // threads; a write to a pipe nobody reads raises SIGPIPE on it as on any
  // thread.  Throws std::system_error when the thread cannot start;
  // nothing is drawn then.
  void start();

  // Ends the thread, then draws one last frame from a fresh snapshot (for
  // kLive, every phase's final line, left on the screen) and shows the
  // cursor.  A snapshot or description that throws leaves the last frame
  // drawn before.  Does nothing more when called again, or before start().
  // REQUIRES: the calling thread does not hold the host's lock.
  void stop();

  // Writes text above the bars, whole: the bars are cleared, text written
  // and the bars drawn again below it, in one write.  Each newline in text
  // ends a line; each line is escaped as visibleText() does.  Before
  // start(), after stop() and for kPlain, text simply gets its lines.
  // Thread-safe; never takes the host's lock, so it may be called with it
  // held.
  void println(std::string_view text);

  // For the host's own signal handlers: each is async-signal-safe, and
  // only writes the cursor code with write(2) or sets a flag the drawing
  // thread reads at its next frame.
  //
  // The terminal's size changed (SIGWINCH).  A terminal reflows its rows
  // when its window changes and tells the program the new size only
  // after, so the rows the last frames took cannot be counted: the next
  // frame scrolls the whole screen into the scrollback and draws from its
  // top, at the new size, with nothing stale left in sight.  A change of
  // width the view sees itself does the same; the signal also catches
  // resizes that end at the width they began at.
  void onResize() noexcept;
  // The process is about to stop (SIGTSTP, before it stops): shows the
  // cursor and draws nothing until onContinue().  A frame being written
  // on the view's thread at that moment may still come out.
  void onSuspend() noexcept;
  // The process goes on (SIGCONT): the next frame hides the cursor again
  // and draws the whole frame below whatever the shell wrote meanwhile.
  void onContinue() noexcept;
  // The process is about to end (SIGINT, SIGTERM): shows the cursor, and
  // the view draws nothing more, stop() included.
  void onTerminate() noexcept;

  // Installs process-wide handlers (sigaction) of the signals in which,
  // each calling the member above for its signal: SIGWINCH with
  // SA_RESTART; SIGTSTP, with SA_RESTART, shows the cursor, then stops the
  // process as the default action does, and on SIGCONT goes on; SIGCONT,
  // with SA_RESTART; SIGINT and SIGTERM show the cursor, put back the
  // default action and raise the signal again, so that the process ends
  // as if it had never been caught.  The actions they replace are put
  // back by the destructor.  One view at a time: returns false, and
  // installs nothing, while another view's handlers are installed.
  // REQUIRES: start() was not called yet.  Call it where signals are not
  // being changed on another thread.
  bool installSignalHandlers(unsigned which = kAllSignals);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A View that starts when it is made and stops when it goes, for the common
// case of bars for the length of a scope:
//
//   vorpa::Job job;
//   vorpa::term::RunningView bars(job.feed());
//   ... the work ...
//   job.succeed();
//   // bars' destructor draws the last frame, the job's outcome in it
//
// REQUIRES: what the feed reads (the job) outlives the RunningView: make
// the job first, so that it goes last.
class RunningView {
 public:
  // View(feed, options), then start(): throws what they throw.
  explicit RunningView(snapshot::Feed feed, ViewOptions options = {})
      : view_(std::move(feed), options) {
    view_.start();
  }
  // stop(): the last frame from a fresh snapshot, and the cursor shown.
  // REQUIRES: the calling thread does not hold the host's lock.
  ~RunningView() { view_.stop(); }
  RunningView(const RunningView&) = delete;
  RunningView& operator=(const RunningView&) = delete;

  // The view, for println(), its kind and the signal members.
  View& view() { return view_; }

 private:
  View view_;
};

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_H_
