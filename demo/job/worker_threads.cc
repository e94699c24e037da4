// SPDX-License-Identifier: MIT
#include "job/worker_threads.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace demo {
namespace {

// Stops and joins the threads that still run however runThreads ends: a
// joinable std::thread that is destroyed ends the process.
class JoinOnExit {
 public:
  JoinOnExit(std::vector<std::thread>& threads, std::atomic<bool>& stopped)
      : threads_(threads), stopped_(stopped) {}
  ~JoinOnExit() {
    for (std::thread& thread : threads_) {
      if (!thread.joinable()) continue;
      stopped_.store(true);
      thread.join();
    }
  }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  std::vector<std::thread>& threads_;
  std::atomic<bool>& stopped_;
};

}  // namespace

void runThreads(std::size_t threads, const std::function<void()>& body,
                const std::function<void()>& tick, std::atomic<bool>& stopped,
                const ThreadStarter& startWorker) {
  std::mutex mutex;  // guards running and firstError, nothing of the library's
  std::condition_variable ended;
  std::exception_ptr firstError;
  std::size_t running = 0;  // threads started and not yet ended

  const auto threadBody = [&] {
    try {
      body();
    } catch (...) {
      const std::lock_guard<std::mutex> hold(mutex);
      if (!firstError) firstError = std::current_exception();
      stopped.store(true);
    }
    const std::lock_guard<std::mutex> hold(mutex);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> started;
  started.reserve(threads);
  const JoinOnExit joinOnExit(started, stopped);
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      ++running;  // before the thread can end and count itself out
    }
    try {
      started.push_back(startWorker(threadBody));
    } catch (const ThreadStartError&) {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        --running;
      }
      if (started.empty()) throw;
      break;  // fewer threads, the same work
    }
  }

  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      ended.wait_for(lock, std::chrono::milliseconds(50));
      lock.unlock();
      tick();
      lock.lock();
    }
  }
  for (std::thread& thread : started) thread.join();
  tick();
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace demo
