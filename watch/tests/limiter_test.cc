// SPDX-License-Identifier: MIT
#include "limiter.h"

#include "turns_by_address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vorpa {
namespace watch {
namespace {

using std::chrono::milliseconds;
const RateLimiter::Clock::time_point kStart{};

TEST(RateLimiterTest, ABurstThenOneAtTheRate) {
  RateLimiter limiter(2.0, 3.0, 8);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", kStart)) << i;
  EXPECT_FALSE(limiter.take("a", kStart));
  EXPECT_EQ(limiter.secondsUntilToken("a", kStart), 1);
  EXPECT_FALSE(limiter.take("a", kStart + milliseconds(400)));
  EXPECT_TRUE(limiter.take("a", kStart + milliseconds(500)));
  EXPECT_FALSE(limiter.take("a", kStart + milliseconds(500)));
  // Never more than the burst, however long a key was left alone.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", kStart + std::chrono::hours(1)));
  EXPECT_FALSE(limiter.take("a", kStart + std::chrono::hours(1)));
  // Another key has its own bucket.
  EXPECT_TRUE(limiter.take("b", kStart));
}

TEST(RateLimiterTest, GivenBackTokensComeBackUpToTheBurst) {
  RateLimiter limiter(1.0, 2.0, 8);
  EXPECT_TRUE(limiter.take("a", kStart));
  EXPECT_TRUE(limiter.take("a", kStart));
  limiter.giveBack("a");
  EXPECT_TRUE(limiter.take("a", kStart));
  EXPECT_FALSE(limiter.take("a", kStart));
  for (int i = 0; i < 5; ++i) limiter.giveBack("a");
  EXPECT_TRUE(limiter.take("a", kStart));
  EXPECT_TRUE(limiter.take("a", kStart));
  EXPECT_FALSE(limiter.take("a", kStart));
  limiter.giveBack("unknown");  // nothing to give back to
  EXPECT_EQ(limiter.size(), 1u);
}

TEST(RateLimiterTest, RetryAfterIsTheWholeSecondsUntilAToken) {
  RateLimiter limiter(0.25, 1.0, 8);
  EXPECT_TRUE(limiter.take("a", kStart));
  EXPECT_EQ(limiter.secondsUntilToken("a", kStart), 4);
  EXPECT_EQ(limiter.secondsUntilToken("a", kStart + milliseconds(2500)), 2);
  EXPECT_EQ(limiter.secondsUntilToken("never seen", kStart), 1);
}

// The table holds capacity keys; a new one pushes out the one used least
// recently, which comes back full.
TEST(RateLimiterTest, TableForgetsTheKeyLeftAloneLongest) {
  RateLimiter limiter(1.0, 1.0, 2);
  EXPECT_TRUE(limiter.take("a", kStart));
  EXPECT_TRUE(limiter.take("b", kStart));
  EXPECT_FALSE(limiter.take("a", kStart));  // a is now the newest
  EXPECT_TRUE(limiter.take("c", kStart));   // pushes out b
  EXPECT_EQ(limiter.size(), 2u);
  EXPECT_FALSE(limiter.take("a", kStart));  // still held, still empty
  EXPECT_TRUE(limiter.take("b", kStart));   // forgotten: full again; pushes out c
  EXPECT_TRUE(limiter.take("c", kStart));
  EXPECT_EQ(limiter.size(), 2u);
}

// One address's flood waits behind every other address's next item, and
// each address's own items keep their order.
TEST(TurnsByAddressTest, EachAddressInTurnEachInItsOrder) {
  TurnsByAddress<int> turns;
  for (int i = 0; i < 4; ++i) turns.push("flood", i);
  turns.push("other", 100);
  turns.push("third", 200);
  turns.push("other", 101);
  EXPECT_EQ(turns.size(), 7u);
  std::vector<int> served;
  while (!turns.empty()) served.push_back(turns.pop());
  EXPECT_EQ(served, (std::vector<int>{0, 100, 200, 1, 101, 2, 3}));
  // An address that emptied its queue comes back last in line.
  turns.push("a", 1);
  EXPECT_EQ(turns.pop(), 1);
  turns.push("b", 3);
  turns.push("a", 2);
  EXPECT_EQ(turns.pop(), 3);
  EXPECT_EQ(turns.pop(), 2);
  EXPECT_TRUE(turns.empty());
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
