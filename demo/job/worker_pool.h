// SPDX-License-Identifier: MIT
// Runs one piece of work per file on a few threads, each with a hasher and
// a last open directory of its own, while the calling thread keeps
// reporting progress.

#ifndef VORPA_DEMO_WORKER_POOL_H_
#define VORPA_DEMO_WORKER_POOL_H_

#include <cstddef>
#include <functional>

#include "job/directory_table.h"
#include "job/sha256_file.h"
#include "job/thread_start.h"

namespace demo {

// Calls work(index, hasher, directories) for each index below count, on
// min(jobs, count) threads (at least one) that claim the indexes in
// increasing order.  The calling thread meanwhile calls tick() every 50 ms and once
// at the end.  Once a work call returns false, or an interrupt arrives, no
// thread claims another index; the answer is then false.  An exception in
// a worker, or in tick(), is rethrown here after every thread has ended.
//
// The threads come from startWorker.  When the system refuses one, the
// threads that did start do all the work; when it refuses the first,
// ThreadStartError is thrown and no work is done.
bool runOnWorkers(std::size_t count, int jobs,
                  const std::function<bool(std::size_t index, FileHasher& hasher,
                                           DirectoryCache& directories)>& work,
                  const std::function<void()>& tick,
                  const ThreadStarter& startWorker = startThread);

}  // namespace demo

#endif  // VORPA_DEMO_WORKER_POOL_H_
