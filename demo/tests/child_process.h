// SPDX-License-Identifier: MIT
// A test body that changes what a process cannot take back (signal
// actions, the flag a signal sets, the standard descriptors) runs in a
// child, so that the rest of the tests keep a clean process.

#ifndef VORPA_DEMO_TESTS_CHILD_PROCESS_H_
#define VORPA_DEMO_TESTS_CHILD_PROCESS_H_

#include <sys/wait.h>
#include <unistd.h>

namespace demo {

// Runs body in a child process and gives its exit status (body's answer),
// or -1 when the child did not exit (a signal killed it).  body runs right
// after fork(): only async-signal-safe calls, and it must not throw.
template <class Body>
int exitStatusInChild(const Body& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_CHILD_PROCESS_H_
