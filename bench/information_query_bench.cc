// getInformation over a chain of k phases, the match at its end, beside a
// linear scan of an array of k plain structs that copies out the same fields.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "baseline.h"
#include "vorpa.h"

namespace {

constexpr int kMaxPhases = 22;
// Public id 18, the last; every phase before the match has public id 0,
// which no query can name.
constexpr Vp_Phase::Enum kMatchId = Vp_Phase::kPhase20;
constexpr Vp_ProgressCallbacks::Id kMatchPublicId = Vp_ProgressCallbacks::kId18;

void queryChain(benchmark::State& state) {
  const auto k = static_cast<int>(state.range(0));
  Vp_ProgressCallbacks registry;
  Vp_Phase* last = nullptr;
  for (int i = 0; i < k; ++i) {
    auto* phase = new Vp_Phase(i + 1 == k ? kMatchId : Vp_Phase::kPhase0);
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
  if (count != baseline::kFieldsPerPhase) state.SkipWithError("match not found");
  registry.clearCallbacksMemory();
}

void scanArray(benchmark::State& state) {
  const auto k = static_cast<std::size_t>(state.range(0));
  std::vector<baseline::InformationPhase> phases(k, baseline::InformationPhase{0, -1, {}});
  baseline::InformationPhase& match = phases.back();
  match.publicId = kMatchPublicId;
  match.count = baseline::kFieldsPerPhase;
  for (int i = 0; i < baseline::kFieldsPerPhase; ++i) match.fields[i] = i;
  int count = 0;
  int* fields = nullptr;
  for (auto _ : state) {
    baseline::findInformation(phases.data(), k, kMatchPublicId, count, fields);
    benchmark::DoNotOptimize(fields);
    delete[] fields;
  }
  if (count != baseline::kFieldsPerPhase) state.SkipWithError("match not found");
}

void chainLengths(benchmark::internal::Benchmark* b) {
  for (int k : {1, 2, 4, 8, 12, 16, kMaxPhases}) b->Arg(k);
}

BENCHMARK(queryChain)->Name("getInformation/library")->Apply(chainLengths);
BENCHMARK(scanArray)->Name("getInformation/baseline")->Apply(chainLengths);

}  // namespace
