// SPDX-License-Identifier: MIT
// A few threads that do one piece of work together while the calling
// thread keeps reporting progress: what the scan and the hashing passes
// share.

#ifndef VORPA_DEMO_WORKER_THREADS_H_
#define VORPA_DEMO_WORKER_THREADS_H_

#include <atomic>
#include <cstddef>
#include <functional>

#include "job/thread_start.h"

namespace demo {

// Calls body() on `threads` threads (at least one), started by startWorker,
// and returns once every one has ended.  The calling thread meanwhile calls
// tick() every 50 ms and once at the end.  An exception in a body sets
// stopped, which each body should watch, and is rethrown here after every
// thread has ended, as is one from tick().
//
// When the system refuses a thread, the threads that did start go on
// alone, so a body must not count on how many run; when it refuses the
// first, ThreadStartError is thrown and body never runs.
void runThreads(std::size_t threads, const std::function<void()>& body,
                const std::function<void()>& tick, std::atomic<bool>& stopped,
                const ThreadStarter& startWorker = startThread);

}  // namespace demo

#endif  // VORPA_DEMO_WORKER_THREADS_H_
