#include "abort_flag.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <initializer_list>
#include <thread>

namespace demo {
namespace {

// Written from a signal handler: only a lock-free atomic is safe there.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The signal lands on any one thread, so a sleep on another thread only
// notices the flag when its slice ends.
constexpr std::chrono::milliseconds kSleepSlice{50};

extern "C" void onInterrupt(int signal) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
}

}  // namespace

void catchInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read or sleep that the signal interrupts returns, and
  // its caller goes back to the flag instead of blocking on.
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interruptRequested() { return firstSignal.load() != 0; }

int interruptedExitStatus() { return 128 + firstSignal.load(); }

bool sleepUntilOrInterrupt(std::chrono::steady_clock::time_point deadline) {
  while (!interruptRequested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_until(std::min(deadline, now + kSleepSlice));
  }
  return false;
}

}  // namespace demo
