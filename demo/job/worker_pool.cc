// SPDX-License-Identifier: MIT
#include "job/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "job/abort_flag.h"

namespace demo {
namespace {

// Stops and joins the workers that still run however runOnWorkers ends: a
// joinable std::thread that is destroyed ends the process.
class JoinOnExit {
 public:
  JoinOnExit(std::vector<std::thread>& workers, std::atomic<bool>& stopped)
      : workers_(workers), stopped_(stopped) {}
  ~JoinOnExit() {
    for (std::thread& worker : workers_) {
      if (!worker.joinable()) continue;
      stopped_.store(true);
      worker.join();
    }
  }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  std::vector<std::thread>& workers_;
  std::atomic<bool>& stopped_;
};

}  // namespace

bool runOnWorkers(std::size_t count, int jobs,
                  const std::function<bool(std::size_t index, FileHasher& hasher,
                                           DirectoryCache& directories)>& work,
                  const std::function<void()>& tick, const ThreadStarter& startWorker) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex mutex;  // guards running and firstError, nothing of the library's
  std::condition_variable ended;
  std::exception_ptr firstError;
  const std::size_t threads =
      count == 0 ? 0
                 : std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1, count);
  std::size_t running = 0;  // threads started and not yet ended

  const auto workerLoop = [&] {
    try {
      FileHasher hasher;
      DirectoryCache directories;
      while (!stopped.load() && !interruptRequested()) {
        const std::size_t index = next.fetch_add(1);
        if (index >= count) break;
        if (!work(index, hasher, directories)) stopped.store(true);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(mutex);
      if (!firstError) firstError = std::current_exception();
      stopped.store(true);
    }
    const std::lock_guard<std::mutex> hold(mutex);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  const JoinOnExit joinOnExit(workers, stopped);
  for (std::size_t i = 0; i < threads; ++i) {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      ++running;  // before the thread can end and count itself out
    }
    try {
      workers.push_back(startWorker(workerLoop));
    } catch (const ThreadStartError&) {
      {
        const std::lock_guard<std::mutex> hold(mutex);
        --running;
      }
      if (workers.empty()) throw;
      break;  // fewer threads, the same work: they claim every index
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
  for (std::thread& worker : workers) worker.join();
  tick();
  if (firstError) std::rethrow_exception(firstError);
  return !stopped.load() && !interruptRequested();
}

}  // namespace demo
