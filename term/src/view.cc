// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "live_screen.h"
#include "plain_log.h"
#include "signal_hooks.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/visible_text.h"
#include "vorpa/term.h"

namespace vorpa {
namespace term {

using snapshot::visibleText;

namespace {

constexpr std::chrono::milliseconds kLeastPeriod{100};

// The signals a host handles itself: blocked on the view's thread, so that
// they reach the host's threads and interrupt the calls the host expects
// them to.  SIGPIPE is left alone: a write to a pipe nobody reads raises it
// on the thread that writes, whichever it is.  SIGTTOU too: a view in the
// background must stop as the host would, not write over the foreground.
sigset_t hostSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGCHLD}) {
    sigaddset(&set, signal);
  }
  return set;
}

// Blocks the host's signals on the calling thread while it lives, so that a
// thread started meanwhile inherits them blocked.
class HostSignalsBlocked {
 public:
  HostSignalsBlocked() {
    const sigset_t set = hostSignals();
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~HostSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HostSignalsBlocked(const HostSignalsBlocked&) = delete;
  HostSignalsBlocked& operator=(const HostSignalsBlocked&) = delete;

 private:
  sigset_t before_{};
};

TerminalKind kindOf(const ViewOptions& options) {
  switch (options.mode) {
    case Mode::kLive:
      return TerminalKind::kLive;
    case Mode::kPlain:
      return TerminalKind::kPlain;
    case Mode::kAuto:
      break;
  }
  return takesEscapes(options.fd, std::getenv("TERM")) ? TerminalKind::kLive : TerminalKind::kPlain;
}

std::vector<std::string> escapedLines(std::string_view text) {
  std::vector<std::string> lines;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (true) {
    const std::size_t end = text.find('\n');
    lines.push_back(visibleText(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

struct View::State {
  State(SnapshotSource from, snapshot::Describer describedBy, const ViewOptions& given)
      : source(std::move(from)),
        describer(std::move(describedBy)),
        options(given),
        kind(kindOf(given)),
        plain(std::chrono::duration<double>(given.plainReport).count()) {
    if (options.period < kLeastPeriod) options.period = kLeastPeriod;
    ownHooks.fd.store(options.fd);
  }

  void loop();
  // Takes a snapshot and draws it; the last frame of stop() shows the
  // cursor.
  void frame(bool last);
  void drawLive(std::optional<snapshot::DescribedSnapshot> described, bool last);
  void drawPlain(const std::optional<snapshot::DescribedSnapshot>& described, bool last);
  TerminalSize size() const;
  double seconds() const;
  void write(const std::string& text) const;
  // Forgets the region when the process was continued since the last
  // frame: the shell wrote below it meanwhile.
  bool caughtUpWithContinue();
  // Tells the screen of a resize since the last frame: a signal of it, or
  // a width that is not the last frame's.
  bool caughtUpWithResize(TerminalSize now);

  const SnapshotSource source;
  const snapshot::Describer describer;
  ViewOptions options;
  const TerminalKind kind;

  SignalHooks ownHooks;
  SignalHooks* hooks = &ownHooks;  // the installed ones once the handlers are in place
  bool handlersInstalled = false;

  std::thread thread;
  bool started = false;
  bool stopped = false;
  std::mutex wakeMutex;  // guards stopping
  std::condition_variable wake;
  bool stopping = false;
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
  snapshot::PhaseTracker tracker;  // the view's thread's, then stop()'s

  // Guards what follows: the view's thread and println() both draw.
  std::mutex drawMutex;
  LiveScreen screen;
  PlainLog plain;
  // The last frame's snapshot and lines, and the width it was drawn at;
  // println() lays the snapshot out again at the width of its moment.
  std::optional<snapshot::DescribedSnapshot> lastSnapshot;
  std::vector<std::string> lastLines;
  int lastWidth = 0;
  bool regionDrawn = false;  // a region of bars is below the cursor
  unsigned seenContinued = 0;
};

TerminalSize View::State::size() const {
  TerminalSize now = terminalSize(options.fd);
  if (now.columns <= 0) now.columns = options.fallbackSize.columns;
  if (now.rows <= 0) now.rows = options.fallbackSize.rows;
  return now;
}

double View::State::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
}

void View::State::write(const std::string& text) const {
  // A terminal that went away is no reason to stop the host's work.
  if (!text.empty()) static_cast<void>(writeAll(options.fd, text));
}

bool View::State::caughtUpWithContinue() {
  const unsigned continued = hooks->continued.load();
  if (continued == seenContinued) return false;
  seenContinued = continued;
  screen.startOver();
  regionDrawn = false;
  return true;
}

void View::State::loop() {
  std::unique_lock<std::mutex> hold(wakeMutex);
  while (!stopping) {
    hold.unlock();
    frame(false);
    hold.lock();
    wake.wait_for(hold, options.period, [this] { return stopping; });
  }
}

void View::State::frame(bool last) {
  if (hooks->terminated.load() || (!last && hooks->suspended.load())) return;
  std::optional<snapshot::DescribedSnapshot> described;
  try {
    described = tracker.track(source(), describer);
  } catch (...) {
    // The host's snapshot or description failed: this frame is left out,
    // and the last one is what stop() leaves on the screen.
    if (!last) return;
  }
  const std::lock_guard<std::mutex> hold(drawMutex);
  if (kind == TerminalKind::kLive) {
    drawLive(std::move(described), last);
  } else {
    drawPlain(described, last);
  }
}

bool View::State::caughtUpWithResize(TerminalSize now) {
  const bool resized = hooks->resized.exchange(false) || now.columns != lastWidth;
  if (resized) screen.resized();
  return resized;
}

void View::State::drawLive(std::optional<snapshot::DescribedSnapshot> described, bool last) {
  const TerminalSize now = size();
  const bool startOver = caughtUpWithContinue();
  const bool resized = caughtUpWithResize(now);
  std::vector<std::string> lines = lastLines;
  if (described) {
    lines = frameLines(*described, {TerminalKind::kLive, now.columns, now.rows, seconds()});
    lastSnapshot = std::move(described);
  }
  const bool same = regionDrawn && lines == lastLines;
  if (!last && same && !resized && !startOver) return;
  std::string text = screen.draw(lines, now);
  if (last) {
    if (hooks->cursorHidden.exchange(false)) text += kShowCursor;
  } else if (!hooks->cursorHidden.exchange(true)) {
    text.insert(0, kHideCursor);
  }
  write(text);
  // A stop that came while the frame went out must not leave the cursor
  // hidden on a stopped process.
  if (hooks->suspended.load() || hooks->terminated.load()) hooks->showCursor();
  lastLines = std::move(lines);
  lastWidth = now.columns;
  regionDrawn = !last;
}

void View::State::drawPlain(const std::optional<snapshot::DescribedSnapshot>& described,
                            bool last) {
  if (!described) return;
  // A dumb terminal has a width; a log or a pipe has none.
  const int width = terminalSize(options.fd).columns;
  write(last ? plain.last(*described, seconds(), width) : plain.next(*described, seconds(), width));
}

View::View(SnapshotSource source, snapshot::Describer describer, ViewOptions options)
    : state_(std::make_unique<State>(std::move(source), std::move(describer), options)) {}

View::~View() {
  State& state = *state_;
  if (state.thread.joinable()) {
    {
      const std::lock_guard<std::mutex> hold(state.wakeMutex);
      state.stopping = true;
    }
    state.wake.notify_one();
    try {
      state.thread.join();
    } catch (...) {
      // join() fails only for a thread that is not joinable, or on the
      // thread itself; neither leaves anything to wait for.
    }
  }
  {
    const std::lock_guard<std::mutex> hold(state.drawMutex);
    state.hooks->showCursor();
  }
  if (state.handlersInstalled) releaseInstalledHooks();
}

TerminalKind View::kind() const { return state_->kind; }

void View::start() {
  State& state = *state_;
  if (state.started) return;
  state.startedAt = std::chrono::steady_clock::now();
  state.seenContinued = state.hooks->continued.load();
  const HostSignalsBlocked blocked;
  state.thread = std::thread([&state] { state.loop(); });
  state.started = true;
}

void View::stop() {
  State& state = *state_;
  if (!state.started || state.stopped) return;
  state.stopped = true;
  {
    const std::lock_guard<std::mutex> hold(state.wakeMutex);
    state.stopping = true;
  }
  state.wake.notify_one();
  state.thread.join();
  state.frame(true);
  const std::lock_guard<std::mutex> hold(state.drawMutex);
  // After a failed last frame, or one that onTerminate() left out.
  state.hooks->showCursor();
  state.regionDrawn = false;
}

void View::println(std::string_view text) {
  State& state = *state_;
  const std::lock_guard<std::mutex> hold(state.drawMutex);
  const bool aboveBars = state.kind == TerminalKind::kLive && state.regionDrawn &&
                         !state.hooks->terminated.load() && !state.hooks->suspended.load();
  if (!aboveBars) {
    std::string out;
    for (const std::string& line : escapedLines(text)) out += line + "\n";
    state.write(out);
    return;
  }
  const TerminalSize now = state.size();
  state.caughtUpWithContinue();
  state.caughtUpWithResize(now);
  std::vector<std::string> lines = state.lastLines;
  if (state.lastSnapshot) {
    lines = frameLines(*state.lastSnapshot,
                       {TerminalKind::kLive, now.columns, now.rows, state.seconds()});
  }
  state.write(state.screen.printAbove(text, lines, now));
  state.lastLines = std::move(lines);
  state.lastWidth = now.columns;
  state.regionDrawn = true;
}

void View::onResize() noexcept { state_->hooks->resize(); }

void View::onSuspend() noexcept { state_->hooks->suspend(); }

void View::onContinue() noexcept { state_->hooks->resume(); }

void View::onTerminate() noexcept { state_->hooks->terminate(); }

bool View::installSignalHandlers(unsigned which) {
  State& state = *state_;
  if (state.started || state.handlersInstalled) return false;
  SignalHooks* installed = claimInstalledHooks();
  if (installed == nullptr) return false;
  installed->fd.store(state.options.fd);
  state.hooks = installed;
  state.handlersInstalled = true;
  installHandlers(which);
  return true;
}

}  // namespace term
}  // namespace vorpa
