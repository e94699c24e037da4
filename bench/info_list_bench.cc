// A phase's int information list: appending n fields and copying them out,
// beside std::vector's push_back and copy of the same ints.  The list keeps
// no tail pointer (the phase layout is fixed), so each append walks the list
// and appending n fields costs O(n^2) by design.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <numeric>
#include <vector>

#include "vorpa.h"

namespace {

constexpr int kMaxFields = 1024;

// Both sides release what they built inside the timed loop: the list its
// nodes, the vector its buffer.
void appendToPhase(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Vp_Phase phase;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) phase.addInIntFieldOfInfo(i);
    benchmark::DoNotOptimize(phase.getNumIntInfoFields());
    phase.clearMemory();
  }
}

void appendToVector(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<int> fields;
    // No reserve: an append does not know how many will follow.
    for (int i = 0; i < n; ++i)
      fields.push_back(i);  // NOLINT(performance-inefficient-vector-operation)
    benchmark::DoNotOptimize(fields.data());
    benchmark::ClobberMemory();
  }
}

void copyOutOfPhase(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Vp_Phase phase;
  for (int i = 0; i < n; ++i) phase.addInIntFieldOfInfo(i);
  for (auto _ : state) {
    int* fields = phase.getIntFieldsOfInfo();
    benchmark::DoNotOptimize(fields);
    delete[] fields;
  }
  int* fields = phase.getIntFieldsOfInfo();
  if (fields == nullptr || fields[n - 1] != n - 1) state.SkipWithError("wrong copy");
  delete[] fields;
  phase.clearMemory();
}

void copyVector(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<int> fields(static_cast<std::size_t>(n));
  std::iota(fields.begin(), fields.end(), 0);
  for (auto _ : state) {
    std::vector<int> copy(fields);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(appendToPhase)->Name("appendInts/library")->RangeMultiplier(2)->Range(1, kMaxFields);
BENCHMARK(appendToVector)->Name("appendInts/baseline")->RangeMultiplier(2)->Range(1, kMaxFields);
BENCHMARK(copyOutOfPhase)->Name("copyOutInts/library")->RangeMultiplier(2)->Range(1, kMaxFields);
BENCHMARK(copyVector)->Name("copyOutInts/baseline")->RangeMultiplier(2)->Range(1, kMaxFields);

}  // namespace
