// Ctrl-C (and SIGTERM or SIGHUP) turns into a flag that the working side
// polls between two pieces of work, so that it can mark the running phase
// aborted, unwind and remove its data set.

#ifndef VORPA_DEMO_ABORT_FLAG_H_
#define VORPA_DEMO_ABORT_FLAG_H_

namespace demo {

// Installs the handlers.  Call before any thread starts.
void catchInterrupt();

// True once one of the signals has arrived.
bool interruptRequested();

// 128 + the first signal that arrived, as shells report it (130 for
// SIGINT); meaningful once interruptRequested() is true.
int interruptedExitStatus();

}  // namespace demo

#endif  // VORPA_DEMO_ABORT_FLAG_H_
