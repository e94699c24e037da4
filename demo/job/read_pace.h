// SPDX-License-Identifier: MIT
// Holding reads to a rate, to watch a job on a fast disk.

#ifndef VORPA_DEMO_READ_PACE_H_
#define VORPA_DEMO_READ_PACE_H_

#include <chrono>
#include <cstdint>
#include <mutex>

namespace demo {

// Holds the readers that share it to a rate.  Each read books its bytes'
// time after the last one booked, but never earlier than kCredit before
// now: time lost to a slow disk or a stop (SIGSTOP, Ctrl-Z, a suspended
// laptop) is not made up for by reading at full speed afterwards.
// Thread-safe.
class ReadPace {
 public:
  static constexpr std::chrono::milliseconds kCredit{250};

  // REQUIRES: maxMibPerSecond is 0 (no limit) or at least
  // kMinMibPerSecond, so that one chunk's time is far from overflowing.
  explicit ReadPace(double maxMibPerSecond);
  ReadPace(const ReadPace&) = delete;
  ReadPace& operator=(const ReadPace&) = delete;

  // Books bytes just read and sleeps until they are due; false if an
  // interrupt ended the wait.
  bool take(std::uintmax_t bytes);

 private:
  double bytesPerSecond_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point due_;
};

}  // namespace demo

#endif  // VORPA_DEMO_READ_PACE_H_
