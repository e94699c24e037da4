// Ctrl-C turns into a flag that the working side polls between two pieces
// of work, so that it can mark the running phase aborted and unwind.

#ifndef VORPA_DEMO_ABORT_FLAG_H_
#define VORPA_DEMO_ABORT_FLAG_H_

namespace demo {

// Installs the SIGINT handler.  Call before any thread starts.
void catchInterrupt();

// True once SIGINT has arrived.
bool interruptRequested();

}  // namespace demo

#endif  // VORPA_DEMO_ABORT_FLAG_H_
