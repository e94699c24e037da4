// SPDX-License-Identifier: MIT
// Walks along a long chain: the cursor over the next links of k phases, and
// getCorrectPhase() up k ancestors that are all passed over but the last,
// each beside the same walk over plain records of the same size through the
// baseline library.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "baseline.h"
#include "vorpa.h"

namespace {

// k phases, each linked to the one before it by link(earlier, later); the
// first is at the front.
template <class Phase, class Link>
std::vector<Phase*> linkedPhases(int k, Link link) {
  std::vector<Phase*> phases;
  phases.reserve(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) {
    phases.push_back(new Phase{});
    if (i > 0) link(phases[phases.size() - 2], phases.back());
  }
  return phases;
}

template <class Phase>
void deleteAll(const std::vector<Phase*>& phases) {
  for (Phase* phase : phases) delete phase;
}

void iterateChain(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  const auto phases = linkedPhases<Vp_Phase>(
      k, [](Vp_Phase* earlier, Vp_Phase* later) { earlier->setNext(later); });
  Vp_ProgressCallbacks registry;
  registry.setStartingPhase(phases.front());
  long visited = 0;
  for (auto _ : state) {
    registry.initializeIteration();
    if (registry.getIterationPhase() != nullptr) {
      do {
        benchmark::DoNotOptimize(registry.getIteratedPhaseId());
        ++visited;
      } while (registry.iterateToNextPhase());
    }
  }
  if (visited != static_cast<long>(state.iterations()) * k) state.SkipWithError("wrong walk");
  deleteAll(phases);
}

void iteratePlainChain(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  const auto phases = linkedPhases<baseline::ChainPhase>(
      k, [](baseline::ChainPhase* earlier, baseline::ChainPhase* later) { earlier->next = later; });
  baseline::ChainRegistry registry{phases.front(), nullptr};
  long visited = 0;
  for (auto _ : state) {
    baseline::initializeIteration(registry);
    if (registry.iteration != nullptr) {
      do {
        benchmark::DoNotOptimize(baseline::iteratedPhaseId(registry));
        ++visited;
      } while (baseline::iterateToNextPhase(registry));
    }
  }
  if (visited != static_cast<long>(state.iterations()) * k) state.SkipWithError("wrong walk");
  deleteAll(phases);
}

// The leaf is the last phase; its k - 1 ancestors up to the root are passed
// over, the root is not, so the search climbs all the way.
void correctPhase(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  const auto phases = linkedPhases<Vp_Phase>(
      k + 1, [](Vp_Phase* parent, Vp_Phase* child) { child->setParentPhase(parent); });
  for (Vp_Phase* phase : phases) phase->setPhaseStatus(Vp_Phase::kStatusPassedOver);
  phases.front()->setPhaseStatus(Vp_Phase::kStatus1);
  Vp_Phase* leaf = phases.back();
  for (auto _ : state) benchmark::DoNotOptimize(leaf->getCorrectPhase());
  if (leaf->getCorrectPhase() != phases.front()) state.SkipWithError("wrong ancestor");
  deleteAll(phases);
}

void correctPlainPhase(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  const auto phases = linkedPhases<baseline::ChainPhase>(
      k + 1,
      [](baseline::ChainPhase* parent, baseline::ChainPhase* child) { child->parent = parent; });
  constexpr int kPassedOver = 2;
  for (baseline::ChainPhase* phase : phases) phase->status = kPassedOver;
  phases.front()->status = 1;
  const baseline::ChainPhase* leaf = phases.back();
  for (auto _ : state) benchmark::DoNotOptimize(baseline::nearestNotPassedOver(leaf));
  if (baseline::nearestNotPassedOver(leaf) != phases.front()) state.SkipWithError("wrong ancestor");
  deleteAll(phases);
}

void chainLengths(benchmark::internal::Benchmark* b) {
  for (int k : {1, 10, 100, 1000, 10000, 100000, 1000000}) b->Arg(k);
}

BENCHMARK(iterateChain)->Name("iterateChain/library")->Apply(chainLengths);
BENCHMARK(iteratePlainChain)->Name("iterateChain/baseline")->Apply(chainLengths);
BENCHMARK(correctPhase)->Name("getCorrectPhase/library")->Apply(chainLengths);
BENCHMARK(correctPlainPhase)->Name("getCorrectPhase/baseline")->Apply(chainLengths);

}  // namespace
