// SPDX-License-Identifier: MIT
// A phase's int information list: appending n fields and copying them out,
// beside the same on a std::forward_list<int> of individually allocated
// nodes through the baseline library (the limit), and std::vector's
// push_back and copy of the same ints (context: what a contiguous array
// would cost).  Neither list keeps a tail pointer (the phase layout is
// fixed), so each append walks the list and appending n fields costs O(n^2)
// by design.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <numeric>
#include <vector>

#include "baseline.h"
#include "fixed_iterations.h"
#include "vorpa.h"

namespace {

constexpr int kMaxFields = 1024;

// Every side releases what it built inside the timed loop: the lists their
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

void appendToList(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  baseline::IntList list;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) baseline::appendInt(list, i);
    benchmark::DoNotOptimize(list.count);
    list.fields.clear();
    list.count = -1;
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
  if (fields == nullptr || fields[0] != 0 || fields[n - 1] != n - 1) {
    state.SkipWithError("wrong copy");
  }
  delete[] fields;
  phase.clearMemory();
}

void copyOutOfList(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  baseline::IntList list;
  for (int i = 0; i < n; ++i) baseline::appendInt(list, i);
  for (auto _ : state) {
    int* fields = baseline::copyOutInts(list);
    benchmark::DoNotOptimize(fields);
    delete[] fields;
  }
  int* fields = baseline::copyOutInts(list);
  if (fields == nullptr || fields[0] != 0 || fields[n - 1] != n - 1) {
    state.SkipWithError("wrong copy");
  }
  delete[] fields;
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

void fieldCounts(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(4)->Range(1, kMaxFields);
  bench::iterationsFromEnvironment(b);
}

BENCHMARK(appendToPhase)->Name("appendInts/library")->Apply(fieldCounts);
BENCHMARK(appendToList)->Name("appendInts/baseline")->Apply(fieldCounts);
BENCHMARK(appendToVector)->Name("appendInts/context")->Apply(fieldCounts);
BENCHMARK(copyOutOfPhase)->Name("copyOutInts/library")->Apply(fieldCounts);
BENCHMARK(copyOutOfList)->Name("copyOutInts/baseline")->Apply(fieldCounts);
BENCHMARK(copyVector)->Name("copyOutInts/context")->Apply(fieldCounts);

}  // namespace
