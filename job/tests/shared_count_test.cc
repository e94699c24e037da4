// SPDX-License-Identifier: MIT
#include "shared_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

using vorpa::job_detail::SharedCount;
using vorpa::job_detail::threadCell;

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

// Threads that come and go, as a pool made per job does: each round's
// threads, alive together beside this one, take cells no other live thread
// holds, however many threads took cells before them.
TEST(SharedCount, LiveThreadsHoldDistinctCells) {
  const unsigned mine = threadCell();
  constexpr unsigned kPerRound = SharedCount::kCells - 1;
  for (int round = 0; round < 4; ++round) {
    std::vector<unsigned> cells(kPerRound);
    std::atomic<unsigned> drawn{0};
    std::vector<std::thread> threads;
    threads.reserve(kPerRound);
    for (unsigned t = 0; t < kPerRound; ++t) {
      threads.emplace_back([&cells, &drawn, t] {
        cells[t] = threadCell();
        drawn.fetch_add(1);
        while (drawn.load() < kPerRound) std::this_thread::yield();  // all alive at once
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<unsigned> distinct(cells.begin(), cells.end());
    distinct.insert(mine);
    EXPECT_EQ(distinct.size(), kPerRound + 1) << "round " << round;
    EXPECT_LT(*distinct.rbegin(), SharedCount::kCells);
  }
}

TEST(SharedCount, WrapsAt64Bits) {
  SharedCount count;
  count.set(~std::uint64_t{0});
  count.add(2);
  EXPECT_EQ(count.load(), 1u);
}

}  // namespace
