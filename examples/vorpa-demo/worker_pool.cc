/*
 * Runs a callback for the indexes 0 to count - 1 on several threads while the calling thread waits
 * and calls tick. The threads draw indexes from one atomic counter, so a slow item holds up only
 * its own thread. A false result, an exception or an interrupt stops further draws, but items
 * already started run on. The threads are joined before the first exception is rethrown.
 */
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "abort_flag.h"

namespace demo {

bool runOnWorkers(std::size_t count, int jobs,
                  const std::function<bool(std::size_t index, FileHasher& hasher,
                                           DirectoryCache& directories)>& work,
                  const std::function<void()>& tick) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex mutex;  // guards running and firstError, nothing of the library's
  std::condition_variable ended;
  std::exception_ptr firstError;
  // Zero or negative jobs give one thread, and 8 jobs for 3 items give 3.
  const std::size_t threads =
      count == 0 ? 0
                 : std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1, count);
  std::size_t running = threads;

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
  for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(workerLoop);

  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      ended.wait_for(lock, std::chrono::milliseconds(50));
      // tick runs unlocked so that workers can end meanwhile; running is tested again under the
      // lock, so a notification sent during tick loses nothing.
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
