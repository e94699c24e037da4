// SPDX-License-Identifier: MIT
#include "job/abort_flag.h"

#include <pthread.h>
#include <algorithm>
#include <atomic>

#include <csignal>
#include <thread>

namespace demo {
namespace {

// Written from a signal handler: only a lock-free atomic is safe there.
std::atomic<int> firstSignal{0};
std::atomic<bool> pipeBroke{false};
std::atomic<unsigned> signalsArrived{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The signal lands on any one thread, so a sleep on another thread only
// notices the flag when its slice ends.
constexpr std::chrono::milliseconds kSleepSlice{50};

// Default actions that end the process where it stands, leaving the data
// set behind: SIGQUIT would also leave the cursor hidden and dump core.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void onInterrupt(int signal) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  if (signal == SIGPIPE) pipeBroke.store(true);
  signalsArrived.fetch_add(1);
}

}  // namespace

void catchInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read or sleep that the signal interrupts returns, and
  // its caller goes back to the flag instead of blocking on.
  action.sa_flags = 0;
  for (const int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kEndingSignals) sigaddset(&signals, signal);
  return signals;
}

bool interruptRequested() { return firstSignal.load() != 0; }

unsigned signalCount() { return signalsArrived.load(); }

EndingSignalsBlocked::EndingSignalsBlocked() {
  const sigset_t signals = endingSignals();
  pthread_sigmask(SIG_BLOCK, &signals, &before_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

int interruptedExitStatus() { return 128 + firstSignal.load(); }

bool brokenPipe() { return pipeBroke.load(); }

bool sleepUntilOrInterrupt(std::chrono::steady_clock::time_point deadline) {
  while (!interruptRequested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_until(std::min(deadline, now + kSleepSlice));
  }
  return false;
}

}  // namespace demo
