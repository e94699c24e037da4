#!/usr/bin/env bash
# Builds vorpa-bench with optimisation and runs every case briefly through
# bench/report, which fails when a case errs or lacks its baseline.  Timings
# are never checked here: this machine's load decides them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-missing libbenchmark-dev python3

printf '\n==== %s\n' "benchmarks: Release build, warnings as errors, clang-tidy, smoke run"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORPA_WERROR=ON \
  -DVORPA_BUILD_TESTS=OFF -DVORPA_BUILD_EXAMPLES=OFF
cmake --build build/bench --target vorpa-bench
clang-tidy --quiet bench/*.cc -- -std=c++17 -Iinclude -Isrc
/usr/bin/python3 bench/report --no-build --no-plot --repetitions 2 --min-time 0.001
