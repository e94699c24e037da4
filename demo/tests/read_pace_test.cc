// SPDX-License-Identifier: MIT
#include "job/read_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace demo {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::uintmax_t kMebibyte = std::uintmax_t{1} << 20;

// Seconds that `chunks` reads of a MiB take to book.
double secondsToTake(ReadPace& pace, int chunks) {
  const auto start = Clock::now();
  for (int i = 0; i < chunks; ++i) EXPECT_TRUE(pace.take(kMebibyte));
  return Seconds(Clock::now() - start).count();
}

TEST(ReadPace, HoldsReadsToTheRate) {
  ReadPace pace(20.0);
  // 10 MiB at 20 MiB/s: half a second, less the credit it starts with.
  const double seconds = secondsToTake(pace, 10);
  EXPECT_GE(seconds, 0.5 - Seconds(ReadPace::kCredit).count() - 0.01);
  EXPECT_LT(seconds, 5.0);
}

// A pause as long as a stop leaves no more than the credit to make up: the
// reads after it are held to the rate again.
TEST(ReadPace, DoesNotCatchUpAfterAStop) {
  ReadPace pace(20.0);
  secondsToTake(pace, 2);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_GE(secondsToTake(pace, 10), 0.5 - Seconds(ReadPace::kCredit).count() - 0.01);
}

TEST(ReadPace, ZeroIsNoLimit) {
  ReadPace pace(0.0);
  EXPECT_LT(secondsToTake(pace, 1000), 0.5);
}

}  // namespace
}  // namespace demo
