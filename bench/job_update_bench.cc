// SPDX-License-Identifier: MIT
// vorpa::job's updates: Phase::add(1) from one thread beside a relaxed
// std::atomic<std::uint64_t>::fetch_add(1), the least a host could write,
// with the library's own store (Vp_Phase::setNumProcessed) as context; and
// eight threads adding to one Phase beside eight threads each adding to an
// atomic of its own on a cache line of its own, with the eight threads
// sharing one atomic as context.  The atomics are inline, as in a host's
// own code; Phase::add is a call into the static vorpa::job.
//
// A threaded case's figure is the wall time over every thread's adds: with
// no contention at all it would be an eighth of the one-thread figure.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "vorpa.h"
#include "vorpa/job.h"

namespace {

constexpr int kThreads = 8;

// A job with one running phase, in a registry of its own.
class RunningPhase {
 public:
  RunningPhase() : job_(options(registry_)), phase_(job_.phase("bench", vorpa::Unit::items())) {}
  vorpa::Phase& phase() { return phase_; }

 private:
  static vorpa::JobOptions options(Vp_ProgressCallbacks& registry) {
    vorpa::JobOptions made;
    made.registry = &registry;
    return made;
  }
  Vp_ProgressCallbacks registry_;
  vorpa::Job job_;
  vorpa::Phase phase_;  // goes before the job, as the job requires
};

// An atomic on a cache line of its own.
struct alignas(64) LineCounter {
  std::atomic<std::uint64_t> value{0};
};

void checkCount(benchmark::State& state, std::uint64_t counted, std::uint64_t expected) {
  if (counted != expected) state.SkipWithError("adds lost");
}

void addToPhase(benchmark::State& state) {
  RunningPhase running;
  vorpa::Phase& phase = running.phase();
  for (auto _ : state) phase.add(1);
  checkCount(state, phase.processed(), static_cast<std::uint64_t>(state.iterations()));
}

void addToAtomic(benchmark::State& state) {
  LineCounter counter;
  for (auto _ : state) counter.value.fetch_add(1, std::memory_order_relaxed);
  checkCount(state, counter.value.load(), static_cast<std::uint64_t>(state.iterations()));
}

void storeProcessed(benchmark::State& state) {
  Vp_Phase phase(Vp_Phase::kPhaseDefault);
  int value = 0;
  for (auto _ : state) phase.setNumProcessed(value++);
  checkCount(state, static_cast<std::uint64_t>(phase.getNumProcessed()),
             static_cast<std::uint64_t>(value - 1));
}

// The threaded cases.  Thread 0 makes what the threads add to before the
// loop, whose start every thread waits for, and checks and frees it after
// the loop, whose end every thread has reached by then; each runs the same
// number of iterations.
template <class Shared>
class SharedByThreads {
 public:
  static void begin(benchmark::State& state) {
    if (state.thread_index() == 0) made_ = new Shared;
  }
  // Only inside the loop: before it, thread 0 may not have made it yet.
  static Shared& shared() { return *made_; }
  template <class Count>
  static void end(benchmark::State& state, Count count) {
    if (state.thread_index() != 0) return;
    const auto expected = static_cast<std::uint64_t>(state.iterations()) *
                          static_cast<std::uint64_t>(state.threads());
    checkCount(state, count(*made_), expected);
    delete made_;
    made_ = nullptr;
  }

 private:
  static inline Shared* made_ = nullptr;
};

void addToPhaseFromThreads(benchmark::State& state) {
  using Shared = SharedByThreads<RunningPhase>;
  Shared::begin(state);
  for (auto _ : state) Shared::shared().phase().add(1);
  Shared::end(state, [](RunningPhase& running) { return running.phase().processed(); });
}

struct LineCounters {
  LineCounter cells[kThreads];
};

void addToOwnAtomics(benchmark::State& state) {
  using Shared = SharedByThreads<LineCounters>;
  Shared::begin(state);
  const int index = state.thread_index();
  for (auto _ : state) {
    Shared::shared().cells[index].value.fetch_add(1, std::memory_order_relaxed);
  }
  Shared::end(state, [](LineCounters& counters) {
    std::uint64_t sum = 0;
    for (const LineCounter& cell : counters.cells) sum += cell.value.load();
    return sum;
  });
}

void addToOneAtomic(benchmark::State& state) {
  using Shared = SharedByThreads<LineCounter>;
  Shared::begin(state);
  for (auto _ : state) Shared::shared().value.fetch_add(1, std::memory_order_relaxed);
  Shared::end(state, [](LineCounter& counter) { return counter.value.load(); });
}

BENCHMARK(addToPhase)->Name("jobAdd/library");
BENCHMARK(addToAtomic)->Name("jobAdd/baseline");
BENCHMARK(storeProcessed)->Name("jobAdd/context");

BENCHMARK(addToPhaseFromThreads)->Name("jobAddThreads/library")->Threads(kThreads);
BENCHMARK(addToOwnAtomics)->Name("jobAddThreads/baseline")->Threads(kThreads);
BENCHMARK(addToOneAtomic)->Name("jobAddThreads/context")->Threads(kThreads);

}  // namespace
