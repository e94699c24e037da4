// SPDX-License-Identifier: MIT
// Ctrl-C (and the other signals that end a run: SIGTERM, SIGHUP, SIGQUIT,
// and SIGPIPE once the reader of stdout or stderr went away) turns into a
// flag that the working side polls between two pieces of work, so that it
// can mark the running phase aborted, unwind and remove its data set.

#ifndef VORPA_DEMO_ABORT_FLAG_H_
#define VORPA_DEMO_ABORT_FLAG_H_

#include <signal.h>

#include <chrono>

namespace demo {

// Installs the handlers, without SA_RESTART: a blocking call that the
// signal interrupts fails with EINTR and its caller looks at the flag.
// Call before any thread starts, and again after anything that changed
// one of the signals' actions (cpp-httplib ignores SIGPIPE).  A write to a
// pipe nobody reads then fails with EPIPE and ends the run as well.
void catchInterrupt();

// The signals catchInterrupt() catches, for a thread that must leave them
// to the demo's own threads.
sigset_t endingSignals();

// True once one of the signals has arrived.
bool interruptRequested();

// How many of the signals have arrived so far, for a wait that a signal
// after its start must cut short (the first one may be what it finishes).
unsigned signalCount();

// Blocks the signals catchInterrupt() catches on the calling thread for its
// life, so that a thread started meanwhile (which inherits the mask) leaves
// them to the demo's own threads.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// 128 + the first signal that arrived, as shells report it (130 for
// SIGINT); meaningful once interruptRequested() is true.
int interruptedExitStatus();

// True once SIGPIPE arrived, first or not: a reader of stdout or stderr
// went away, and the run ends as the signal's default action would have
// ended it, with 128 + SIGPIPE.
bool brokenPipe();

// Sleeps until deadline in slices short enough that an interrupt ends the
// sleep within a tenth of a second; false if it ended for an interrupt.
bool sleepUntilOrInterrupt(std::chrono::steady_clock::time_point deadline);

}  // namespace demo

#endif  // VORPA_DEMO_ABORT_FLAG_H_
