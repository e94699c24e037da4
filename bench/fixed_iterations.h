// SPDX-License-Identifier: MIT
// A fixed number of iterations for the cases bench/instructions counts, so
// that a case's one-time costs are divided by the same count however fast
// the machine runs it.

#ifndef VORPA_BENCH_FIXED_ITERATIONS_H_
#define VORPA_BENCH_FIXED_ITERATIONS_H_

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace bench {

// The environment variable that holds the count.
constexpr const char* kIterationsVariable = "VORPA_BENCH_ITERATIONS";

// For ->Apply(): when VORPA_BENCH_ITERATIONS holds a positive number n,
// each run of the case is exactly n iterations, and the library's minimum
// time no longer applies (Google Benchmark 1.7 has no "--benchmark_min_time=nx").
// Unset, empty or not a positive number: the case is timed as usual.
inline void iterationsFromEnvironment(benchmark::internal::Benchmark* b) {
  const char* text = std::getenv(kIterationsVariable);
  if (text == nullptr) return;
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (end != text && *end == '\0' && n > 0)
    b->Iterations(static_cast<benchmark::IterationCount>(n));
}

}  // namespace bench

#endif  // VORPA_BENCH_FIXED_ITERATIONS_H_
