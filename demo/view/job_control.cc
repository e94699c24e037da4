// SPDX-License-Identifier: MIT
#include "view/job_control.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

#include "view/terminal_io.h"

namespace demo {
namespace {

// Read and written from signal handlers: only lock-free atomics are safe.
std::atomic<int> hiddenCursorFd{-1};
std::atomic<unsigned> continued{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Only async-signal-safe calls from here to the end of the handlers:
// write(2), sigaction, raise and pthread_sigmask.
void writeToHiddenCursorTerminal(const char* code) {
  const int fd = hiddenCursorFd.load();
  if (fd >= 0) static_cast<void>(writeAll(fd, code));
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

extern "C" void onStop(int /*signal*/);

extern "C" void onContinue(int /*signal*/) {
  const int saved = errno;
  continued.fetch_add(1);
  writeToHiddenCursorTerminal(kHideCursor);
  errno = saved;
}

extern "C" void onStop(int /*signal*/) {
  const int saved = errno;
  writeToHiddenCursorTerminal(kShowCursor);
  // The default action stops the process; the signal raised here waits,
  // blocked while its handler runs, until the mask lets it through.
  handle(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued, or never stopped: an orphaned process group discards the
  // stop.  Either way the cursor goes back to hidden (onContinue may do
  // it too; twice does no harm).
  handle(SIGTSTP, onStop);
  writeToHiddenCursorTerminal(kHideCursor);
  errno = saved;
}

}  // namespace

void catchStopAndContinue() {
  handle(SIGTSTP, onStop);
  handle(SIGCONT, onContinue);
}

void setHiddenCursorTerminal(int fd) { hiddenCursorFd.store(fd); }

unsigned continuedCount() { return continued.load(); }

}  // namespace demo
