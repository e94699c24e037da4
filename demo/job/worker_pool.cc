// SPDX-License-Identifier: MIT
#include "job/worker_pool.h"

#include <algorithm>
#include <atomic>

#include "job/abort_flag.h"
#include "job/worker_threads.h"

namespace demo {

// Hands out indexes from one shared counter to threads that each own a hasher and a directory
// cache, until they run out, a work call returns false or an interrupt arrives.
bool runOnWorkers(std::size_t count, int jobs,
                  const std::function<bool(std::size_t index, FileHasher& hasher,
                                           DirectoryCache& directories)>& work,
                  const std::function<void()>& tick, const ThreadStarter& startWorker) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  // Raised to 1 before the cast, as a negative jobs would become huge; 8 jobs for 3 files make 3
  // threads.
  const std::size_t threads =
      count == 0 ? 0
                 : std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1, count);
  if (threads == 0) {
    tick();
    return !interruptRequested();
  }
  runThreads(
      threads,
      [&] {
        FileHasher hasher;
        DirectoryCache directories;
        while (!stopped.load() && !interruptRequested()) {
          const std::size_t index = next.fetch_add(1);
          // Threads that find no work left still advance next, so it can end above count.
          if (index >= count) break;
          if (!work(index, hasher, directories)) stopped.store(true);
        }
      },
      tick, stopped, startWorker);
  return !stopped.load() && !interruptRequested();
}

}  // namespace demo
