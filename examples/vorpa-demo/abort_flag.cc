#include "abort_flag.h"

#include <atomic>
#include <csignal>

namespace demo {
namespace {

// Written from a signal handler: only a lock-free atomic is safe there.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int /*signal*/) { interrupted.store(true); }

}  // namespace

void catchInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Restart interrupted reads: the flag, not EINTR, ends the work.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return interrupted.load(); }

}  // namespace demo
