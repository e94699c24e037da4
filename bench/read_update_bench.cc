// SPDX-License-Identifier: MIT
// Constant-time calls: the reporting side's reads of the active phase through
// Instance, and the working side's counter updates, each beside the same read
// through baseline::instance or store into a plain struct, done by a plain
// function of the baseline library.

#include <benchmark/benchmark.h>

#include "baseline.h"
#include "fixed_iterations.h"
#include "vorpa.h"

namespace {

constexpr int kTotal = 1000;
constexpr int kProcessed = 400;

// Instance with one active phase for the length of a benchmark, freed at
// the end as a host frees its chain.
class ActivePhaseInInstance {
 public:
  ActivePhaseInInstance() {
    auto* phase = new Vp_Phase(Vp_Phase::kPhase12);
    phase->setPhaseStatus(Vp_Phase::kStatus1);
    phase->setTotal(kTotal);
    phase->setNumProcessed(kProcessed);
    Vp_ProgressCallbacks::Instance.setStartingPhase(phase);
    Vp_ProgressCallbacks::Instance.setLastPhase(phase);
    Vp_ProgressCallbacks::Instance.setActivePhase(phase);
  }
  ~ActivePhaseInInstance() noexcept { Vp_ProgressCallbacks::Instance.clearCallbacksMemory(); }
  ActivePhaseInInstance(const ActivePhaseInInstance&) = delete;
  ActivePhaseInInstance& operator=(const ActivePhaseInInstance&) = delete;
};

template <auto Read>
void readThroughInstance(benchmark::State& state) {
  const ActivePhaseInInstance active;
  for (auto _ : state) benchmark::DoNotOptimize((Vp_ProgressCallbacks::Instance.*Read)());
  if (Vp_ProgressCallbacks::Instance.getTotal() != kTotal) state.SkipWithError("wrong total");
}

template <int (*Read)(const baseline::Registry&)>
void readPlain(benchmark::State& state) {
  auto* phase = new baseline::Phase{12, 1, kTotal, kProcessed};
  baseline::instance.active = phase;
  for (auto _ : state) benchmark::DoNotOptimize(Read(baseline::instance));
  if (baseline::activeTotal(baseline::instance) != kTotal) state.SkipWithError("wrong total");
  baseline::instance.active = nullptr;
  delete phase;
}

// Stored reads back the member Store writes; Untouched reads the other
// counter, which must keep its initial -1.
template <void (Vp_Phase::*Store)(int), int (Vp_Phase::*Stored)(), int (Vp_Phase::*Untouched)()>
void storeThroughPhase(benchmark::State& state) {
  auto* phase = new Vp_Phase(Vp_Phase::kPhase12);
  int value = 0;
  for (auto _ : state) (phase->*Store)(value++);
  if ((phase->*Stored)() != value - 1 || (phase->*Untouched)() != -1) {
    state.SkipWithError("update lost");
  }
  delete phase;
}

template <void (*Store)(baseline::Phase&, int)>
void storePlain(benchmark::State& state) {
  auto* phase = new baseline::Phase{12, 1, -1, -1};
  int value = 0;
  for (auto _ : state) Store(*phase, value++);
  benchmark::DoNotOptimize(phase);
  delete phase;
}

// Registers function as a case named name, run as often as bench/instructions
// asks (bench/fixed_iterations.h).
#define VORPA_COUNTED_BENCHMARK(name, ...) \
  BENCHMARK(__VA_ARGS__)->Name(name)->Apply(bench::iterationsFromEnvironment)

VORPA_COUNTED_BENCHMARK("getTotal/library", readThroughInstance<&Vp_ProgressCallbacks::getTotal>);
VORPA_COUNTED_BENCHMARK("getTotal/baseline", readPlain<baseline::activeTotal>);
VORPA_COUNTED_BENCHMARK("getNumProcessed/library",
                        readThroughInstance<&Vp_ProgressCallbacks::getNumProcessed>);
VORPA_COUNTED_BENCHMARK("getNumProcessed/baseline", readPlain<baseline::activeProcessed>);
VORPA_COUNTED_BENCHMARK("getPhaseStatus/library",
                        readThroughInstance<&Vp_ProgressCallbacks::getPhaseStatus>);
VORPA_COUNTED_BENCHMARK("getPhaseStatus/baseline", readPlain<baseline::activeStatus>);
VORPA_COUNTED_BENCHMARK("getPhaseId/library",
                        readThroughInstance<&Vp_ProgressCallbacks::getPhaseId>);
VORPA_COUNTED_BENCHMARK("getPhaseId/baseline", readPlain<baseline::activeId>);

VORPA_COUNTED_BENCHMARK(
    "setNumProcessed/library",
    storeThroughPhase<&Vp_Phase::setNumProcessed, &Vp_Phase::getNumProcessed, &Vp_Phase::getTotal>);
VORPA_COUNTED_BENCHMARK("setNumProcessed/baseline", storePlain<baseline::storeProcessed>);
VORPA_COUNTED_BENCHMARK(
    "setTotal/library",
    storeThroughPhase<&Vp_Phase::setTotal, &Vp_Phase::getTotal, &Vp_Phase::getNumProcessed>);
VORPA_COUNTED_BENCHMARK("setTotal/baseline", storePlain<baseline::storeTotal>);

}  // namespace
