// SPDX-License-Identifier: MIT
// main() of every peer executable: Google Benchmark's own flags, and
// --peers_iterations=K, which runs each case exactly K iterations once
// (for instruction counts) instead of for a minimum time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peer_loop.h"

namespace peers {
namespace {

std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}

// Removes --peers_iterations=K from argv and returns K, or 0 without it.
benchmark::IterationCount takeIterations(int& argc, char** argv) {
  static constexpr char kFlag[] = "--peers_iterations=";
  benchmark::IterationCount iterations = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      iterations = std::strtoll(argv[i] + sizeof kFlag - 1, nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return iterations;
}

}  // namespace

bool addRegistration(Registration registration) {
  registrations().push_back(registration);
  return true;
}

}  // namespace peers

int main(int argc, char** argv) {
  const benchmark::IterationCount iterations = peers::takeIterations(argc, argv);
  if (iterations < 0) {
    std::fputs("--peers_iterations needs a count of at least 1\n", stderr);
    return 1;
  }
  for (const peers::Registration registration : peers::registrations()) registration(iterations);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
