// SPDX-License-Identifier: MIT
#include "cli/reporter.h"

#include <chrono>

#include "job/thread_start.h"

namespace demo {
namespace {

// Feeds a view from a thread of its own until stop() ends it. stop() joins that thread before it
// calls close, so show and close never overlap. loop() releases wakeMutex_ while it draws, and a
// stop set meanwhile is seen before the next wait.
constexpr std::chrono::milliseconds kPeriod{100};

}  // namespace

Reporter::Reporter(SerialProgress& progress, ProgressView& view)
    : progress_(progress), view_(view) {}

Reporter::~Reporter() {
  // A thread never started or already stopped is not joinable.
  if (thread_.joinable()) stop();
}

void Reporter::start() {
  thread_ = startThread([this] { loop(); });
}

void Reporter::stop() {
  {
    std::lock_guard<std::mutex> hold(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  view_.close(readJob(progress_));
}

void Reporter::loop() {
  std::unique_lock<std::mutex> hold(wakeMutex_);
  while (!wake_.wait_for(hold, kPeriod, [this] { return stopping_; })) {
    hold.unlock();
    view_.show(readJob(progress_));
    hold.lock();
  }
}

}  // namespace demo
