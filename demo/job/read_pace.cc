// SPDX-License-Identifier: MIT
#include "job/read_pace.h"

#include <algorithm>

#include "job/abort_flag.h"

namespace demo {
namespace {

// Rate-limited readers book time in turn under the mutex, then sleep outside it until their own
// booking ends.
constexpr double kBytesPerMib = 1024.0 * 1024.0;

}  // namespace

ReadPace::ReadPace(double maxMibPerSecond)
    : bytesPerSecond_(maxMibPerSecond * kBytesPerMib), due_(std::chrono::steady_clock::now()) {}

bool ReadPace::take(std::uintmax_t bytes) {
  if (bytesPerSecond_ <= 0.0) return true;
  std::chrono::steady_clock::time_point due;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> span(static_cast<double>(bytes) / bytesPerSecond_);
    // At 100 MiB/s, 1 MiB moves due_ on by 10 ms; after a long idle it lands 240 ms in the past,
    // so nobody waits.
    due_ = std::max(due_, now - kCredit) +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
    due = due_;
  }
  return sleepUntilOrInterrupt(due);
}

}  // namespace demo
