// SPDX-License-Identifier: MIT
#include "limiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
}  // namespace watch
}  // namespace vorpa
