// SPDX-License-Identifier: MIT
// getInformation over a chain of k phases, with the match at its end or with
// no phase of the id at all, beside the same walk over a chain of plain
// records of the same size through the baseline library (the limit), and a
// linear scan of an array of k plain structs (context: what a contiguous
// array would cost).  Every side copies out the same four ints.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "baseline.h"
#include "fixed_iterations.h"
#include "vorpa.h"

namespace {

// Public id 18, the last; every other phase has public id 0, which no query
// can name.
constexpr Vp_Phase::Enum kMatchId = Vp_Phase::kPhase20;
constexpr Vp_ProgressCallbacks::Id kMatchPublicId = Vp_ProgressCallbacks::kId18;

// Where the phase with the queried id is.
enum class Match { kAtEnd, kAbsent };

template <Match kMatch>
bool hasMatch(int i, int k) {
  return kMatch == Match::kAtEnd && i + 1 == k;
}

// The count the query should answer with.
template <Match kMatch>
constexpr int expectedCount() {
  return kMatch == Match::kAtEnd ? baseline::kFieldsPerPhase : 0;
}

template <Match kMatch>
void queryChain(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  Vp_ProgressCallbacks registry;
  Vp_Phase* last = nullptr;
  for (int i = 0; i < k; ++i) {
    auto* phase = new Vp_Phase(hasMatch<kMatch>(i, k) ? kMatchId : Vp_Phase::kPhase0);
    if (last == nullptr) {
      registry.setStartingPhase(phase);
    } else {
      last->setNext(phase);
    }
    last = phase;
  }
  for (int i = 0; i < baseline::kFieldsPerPhase; ++i) last->addInIntFieldOfInfo(i);
  int count = 0;
  int* fields = nullptr;
  for (auto _ : state) {
    registry.getInformation(kMatchPublicId, count, fields);
    benchmark::DoNotOptimize(fields);
    delete[] fields;
  }
  if (count != expectedCount<kMatch>()) state.SkipWithError("wrong answer");
  registry.clearCallbacksMemory();
}

template <Match kMatch>
void queryPlainChain(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  baseline::ChainPhase* start = nullptr;
  baseline::ChainPhase* last = nullptr;
  for (int i = 0; i < k; ++i) {
    auto* phase = new baseline::ChainPhase{};
    phase->id = hasMatch<kMatch>(i, k) ? kMatchPublicId : 0;
    phase->intCount = -1;
    (last == nullptr ? start : last->next) = phase;
    last = phase;
  }
  // Appended in order, as the library's list is.
  baseline::IntNode** tail = &last->ints;
  for (int i = 0; i < baseline::kFieldsPerPhase; ++i) {
    *tail = new baseline::IntNode{i, nullptr};
    tail = &(*tail)->next;
  }
  last->intCount = baseline::kFieldsPerPhase;
  int count = 0;
  int* fields = nullptr;
  for (auto _ : state) {
    baseline::findInformation(start, kMatchPublicId, count, fields);
    benchmark::DoNotOptimize(fields);
    delete[] fields;
  }
  if (count != expectedCount<kMatch>()) state.SkipWithError("wrong answer");
  baseline::deleteChain(start);
}

template <Match kMatch>
void scanArray(benchmark::State& state) {
  const auto k = static_cast<std::size_t>(state.range(0));
  std::vector<baseline::InformationPhase> phases(k, baseline::InformationPhase{0, -1, {}});
  if (kMatch == Match::kAtEnd) {
    baseline::InformationPhase& match = phases.back();
    match.publicId = kMatchPublicId;
    match.count = baseline::kFieldsPerPhase;
    for (int i = 0; i < baseline::kFieldsPerPhase; ++i) match.fields[i] = i;
  }
  int count = 0;
  int* fields = nullptr;
  for (auto _ : state) {
    baseline::findInformationInArray(phases.data(), k, kMatchPublicId, count, fields);
    benchmark::DoNotOptimize(fields);
    delete[] fields;
  }
  if (count != expectedCount<kMatch>()) state.SkipWithError("wrong answer");
}

void chainLengths(benchmark::internal::Benchmark* b) {
  for (int k : {1, 4, 16, 100, 1000, 10000, 100000, 1000000}) b->Arg(k);
  bench::iterationsFromEnvironment(b);
}

BENCHMARK(queryChain<Match::kAtEnd>)->Name("getInformation/library")->Apply(chainLengths);
BENCHMARK(queryPlainChain<Match::kAtEnd>)->Name("getInformation/baseline")->Apply(chainLengths);
BENCHMARK(scanArray<Match::kAtEnd>)->Name("getInformation/context")->Apply(chainLengths);
BENCHMARK(queryChain<Match::kAbsent>)->Name("getInformationAbsent/library")->Apply(chainLengths);
BENCHMARK(queryPlainChain<Match::kAbsent>)
    ->Name("getInformationAbsent/baseline")
    ->Apply(chainLengths);
BENCHMARK(scanArray<Match::kAbsent>)->Name("getInformationAbsent/context")->Apply(chainLengths);

}  // namespace
