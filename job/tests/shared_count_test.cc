// SPDX-License-Identifier: MIT
#include "shared_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using vorpa::job_detail::SharedCount;

// More threads than cells, so that some share one.
TEST(SharedCount, AddsFromManyThreadsSumExactly) {
  SharedCount count;
  constexpr int kThreads = SharedCount::kCells + 4;
  constexpr std::uint64_t kAdds = 20000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&count, t] {
      for (std::uint64_t i = 0; i < kAdds; ++i) count.add(static_cast<std::uint64_t>(t) + 1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::uint64_t expected = kAdds * kThreads * (kThreads + 1) / 2;
  EXPECT_EQ(count.load(), expected);
}

TEST(SharedCount, SetReplacesWhatEveryThreadAdded) {
  SharedCount count;
  count.add(5);
  std::thread other([&count] { count.add(7); });
  other.join();
  ASSERT_EQ(count.load(), 12u);
  count.set(100);
  EXPECT_EQ(count.load(), 100u);
  std::thread again([&count] { count.add(3); });
  again.join();
  count.add(1);
  EXPECT_EQ(count.load(), 104u);
  count.set(0);
  EXPECT_EQ(count.load(), 0u);
}

TEST(SharedCount, WrapsAt64Bits) {
  SharedCount count;
  count.set(~std::uint64_t{0});
  count.add(2);
  EXPECT_EQ(count.load(), 1u);
}

}  // namespace
