// SPDX-License-Identifier: MIT
// Starting a thread where the system may refuse one: under a process limit
// (RLIMIT_NPROC) or without memory for another stack, std::thread throws,
// and a caller that does not expect it ends the process with every
// temporary file left behind.

#ifndef VORPA_DEMO_THREAD_START_H_
#define VORPA_DEMO_THREAD_START_H_

#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace demo {

// A thread that could not start.  what() is "cannot start a thread: " and
// the system's reason ("Resource temporarily unavailable"): nothing from
// outside the program, so it may be printed as it is.
class ThreadStartError : public std::runtime_error {
 public:
  explicit ThreadStartError(const std::system_error& cause);
};

// Runs body on a new thread and returns it; the caller joins it.  Throws
// ThreadStartError when the system refuses the thread; body does not run
// then.
std::thread startThread(std::function<void()> body);

// What starts the threads of a pool: startThread, or in a test one that
// refuses some.  It follows startThread's contract.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

}  // namespace demo

#endif  // VORPA_DEMO_THREAD_START_H_
