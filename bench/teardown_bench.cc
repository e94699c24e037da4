// SPDX-License-Identifier: MIT
// clearCallbacksMemory of a chain of n phases, each with a few information
// fields, beside deleting the same objects (same sizes, allocated in the same
// order, linked the same way) with plain delete, and beside counting them as
// the library does before deleting them (what ending on a chain that loops
// back costs).  Only the teardown is timed; building the chains is not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "baseline.h"
#include "phase/info_nodes.h"
#include "vorpa.h"

namespace {

static_assert(sizeof(baseline::ChainPhase) == sizeof(Vp_Phase), "same phase size");
static_assert(sizeof(baseline::IntNode) == sizeof(Vp_IntInfoNode), "same int node size");
static_assert(sizeof(baseline::DoubleNode) == sizeof(Vp_DoubleInfoNode), "same double node size");
static_assert(sizeof(baseline::TextNode) == sizeof(Vp_StringInfoNode), "same text node size");

constexpr int kMaxPhases = 1000000;
char kText[] = "reading data/a.bin";

// Small chains are torn down in batches, so that reading the clock does not
// weigh on the figure.  An iteration is one batch; the counter "chains" says
// how many teardowns it holds.
int chainsPerBatch(int phases) { return std::max(1, 1000 / phases); }

template <class Clock = std::chrono::steady_clock>
double secondsSince(typename Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Vp_Phase* newPhaseWithFields() {
  auto* phase = new Vp_Phase(Vp_Phase::kPhase3);
  phase->addInIntFieldOfInfo(1);
  phase->addInIntFieldOfInfo(2);
  phase->addInDoubleFieldOfInfo(0.5);
  phase->addInStringFieldOfInfo(kText);
  return phase;
}

baseline::ChainPhase* newPlainPhaseWithFields() {
  auto* phase = new baseline::ChainPhase{};
  phase->ints = new baseline::IntNode{1, nullptr};
  phase->ints->next = new baseline::IntNode{2, nullptr};
  phase->doubles = new baseline::DoubleNode{0.5, nullptr};
  // Default-initialised, as the library leaves a text buffer unwritten
  // beyond the text it copies in.
  phase->texts = new baseline::TextNode;
  std::memcpy(phase->texts->text, kText, sizeof kText);
  phase->texts->next = nullptr;
  return phase;
}

// Builds a chain of n phases from makePhase and returns its start.
template <class Phase, class MakePhase, class Link>
Phase* buildChain(int n, MakePhase makePhase, Link link) {
  Phase* start = makePhase();
  Phase* last = start;
  for (int i = 1; i < n; ++i) {
    Phase* phase = makePhase();
    link(last, phase);
    last = phase;
  }
  return start;
}

void clearRegistry(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const int batch = chainsPerBatch(n);
  std::vector<Vp_ProgressCallbacks> registries(static_cast<std::size_t>(batch));
  for (auto _ : state) {
    for (Vp_ProgressCallbacks& registry : registries) {
      registry.setStartingPhase(buildChain<Vp_Phase>(
          n, newPhaseWithFields, [](Vp_Phase* last, Vp_Phase* next) { last->setNext(next); }));
    }
    const auto start = std::chrono::steady_clock::now();
    for (Vp_ProgressCallbacks& registry : registries) registry.clearCallbacksMemory();
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["chains"] = batch;
  if (registries.front().getStartingPhase() != nullptr) state.SkipWithError("chain left");
}

template <void (*Delete)(baseline::ChainPhase*)>
void deletePlainChain(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const int batch = chainsPerBatch(n);
  std::vector<baseline::ChainPhase*> chains(static_cast<std::size_t>(batch));
  for (auto _ : state) {
    for (baseline::ChainPhase*& chain : chains) {
      chain = buildChain<baseline::ChainPhase>(
          n, newPlainPhaseWithFields,
          [](baseline::ChainPhase* last, baseline::ChainPhase* next) { last->next = next; });
    }
    const auto start = std::chrono::steady_clock::now();
    for (baseline::ChainPhase* chain : chains) Delete(chain);
    state.SetIterationTime(secondsSince(start));
  }
  state.counters["chains"] = batch;
}

BENCHMARK(clearRegistry)
    ->Name("clearCallbacksMemory/library")
    ->RangeMultiplier(10)
    ->Range(1, kMaxPhases)
    ->UseManualTime();
BENCHMARK(deletePlainChain<baseline::deleteChain>)
    ->Name("clearCallbacksMemory/baseline")
    ->RangeMultiplier(10)
    ->Range(1, kMaxPhases)
    ->UseManualTime();
BENCHMARK(deletePlainChain<baseline::countThenDeleteChain>)
    ->Name("clearCallbacksMemory/counted")
    ->RangeMultiplier(10)
    ->Range(1, kMaxPhases)
    ->UseManualTime();

}  // namespace
