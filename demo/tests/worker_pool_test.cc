// SPDX-License-Identifier: MIT
#include "job/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "refusing_starter.h"

namespace demo {
namespace {

// What the work calls saw: each index once, on how many threads.
struct WorkSeen {
  std::mutex mutex;
  std::vector<int> calls;
  std::set<std::thread::id> threads;

  std::function<bool(std::size_t, FileHasher&, DirectoryCache&)> work() {
    calls.assign(kCount, 0);
    return [this](std::size_t index, FileHasher&, DirectoryCache&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::lock_guard<std::mutex> hold(mutex);
      ++calls[index];
      threads.insert(std::this_thread::get_id());
      return true;
    };
  }
  static constexpr std::size_t kCount = 40;
};

// A refused thread leaves its share to the threads that started: every
// index is still done, once.
class FewerThreadsTest : public testing::TestWithParam<int> {};

TEST_P(FewerThreadsTest, TheThreadsThatStartedDoAllTheWork) {
  const int allowed = GetParam();
  WorkSeen seen;
  const ThreadStarter starter = RefusingStarter(allowed);
  EXPECT_TRUE(runOnWorkers(
      WorkSeen::kCount, 4, seen.work(), [] {}, starter));
  EXPECT_EQ(seen.calls, std::vector<int>(WorkSeen::kCount, 1));
  EXPECT_EQ(seen.threads.size(), static_cast<std::size_t>(allowed));
}

INSTANTIATE_TEST_SUITE_P(Allowed, FewerThreadsTest, testing::Values(1, 3, 4));

TEST(WorkerPool, NoThreadAtAllIsAnErrorAndNoWork) {
  WorkSeen seen;
  int ticks = 0;
  const ThreadStarter starter = RefusingStarter(0);
  try {
    runOnWorkers(
        WorkSeen::kCount, 4, seen.work(), [&ticks] { ++ticks; }, starter);
    ADD_FAILURE() << "no ThreadStartError";
  } catch (const ThreadStartError& error) {
    EXPECT_STREQ(error.what(), "cannot start a thread: Resource temporarily unavailable");
  }
  EXPECT_EQ(seen.calls, std::vector<int>(WorkSeen::kCount, 0));
  EXPECT_EQ(ticks, 0);
}

// A tick that throws while workers run: they are stopped and joined before
// the exception leaves, instead of being destroyed joinable.
TEST(WorkerPool, ATickThatThrowsEndsTheWorkersFirst) {
  std::atomic<int> running{0};
  std::atomic<int> calls{0};
  const auto work = [&](std::size_t, FileHasher&, DirectoryCache&) {
    ++running;
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --running;
    return true;
  };
  EXPECT_THROW(runOnWorkers(1000, 4, work, [] { throw std::runtime_error("tick"); }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_LT(calls.load(), 1000);
}

}  // namespace
}  // namespace demo
