// Ctrl-C (and SIGTERM or SIGHUP) turns into a flag that the working side
// polls between two pieces of work, so that it can mark the running phase
// aborted, unwind and remove its data set.

#ifndef VORPA_DEMO_ABORT_FLAG_H_
#define VORPA_DEMO_ABORT_FLAG_H_

#include <chrono>

namespace demo {

// Installs the handlers, without SA_RESTART: a blocking call that the
// signal interrupts fails with EINTR and its caller looks at the flag.
// Call before any thread starts.
void catchInterrupt();

// True once one of the signals has arrived.
bool interruptRequested();

// 128 + the first signal that arrived, as shells report it (130 for
// SIGINT); meaningful once interruptRequested() is true.
int interruptedExitStatus();

// Sleeps until deadline in slices short enough that an interrupt ends the
// sleep within a tenth of a second; false if it ended for an interrupt.
bool sleepUntilOrInterrupt(std::chrono::steady_clock::time_point deadline);

}  // namespace demo

#endif  // VORPA_DEMO_ABORT_FLAG_H_
