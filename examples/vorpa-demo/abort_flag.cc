#include "abort_flag.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace demo {
namespace {

// Written from a signal handler: only a lock-free atomic is safe there.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signal) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
}

}  // namespace

void catchInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Restart interrupted reads: the flag, not EINTR, ends the work.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interruptRequested() { return firstSignal.load() != 0; }

int interruptedExitStatus() { return 128 + firstSignal.load(); }

}  // namespace demo
