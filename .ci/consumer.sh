#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library built by the default preset into a temporary prefix
# and builds a host outside the source tree against it, with g++ and with
# clang++, through the CMake package and through pkg-config; then hosts of
# the watch and of the terminal view (the installed examples/term_host.cc)
# through their components, and the README's first example
# (examples/first_job.cc) through the job, term and watch components and
# through their pkg-config files.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install build/default --prefix "$prefix" >/dev/null
cp -r tests/consumer "$scratch/src"

libdir=$(dirname "$(find "$prefix" -name vorpa.pc)")/..
for cxx in g++ clang++; do
  echo "-- find_package(vorpa 1), $cxx"
  cmake -S "$scratch/src" -B "$scratch/cmake-$cxx" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
  cmake --build "$scratch/cmake-$cxx" >/dev/null
  "$scratch/cmake-$cxx/consumer"

  echo "-- pkg-config --cflags --libs vorpa, $cxx"
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vorpa)
  # shellcheck disable=SC2086  # the flags are meant to split
  "$cxx" -std=c++11 -Wall -Wextra -Wpedantic -Werror "$scratch/src/consumer.cc" $flags \
    -Wl,-rpath,"$(cd "$libdir" && pwd)" -o "$scratch/pkg-$cxx"
  "$scratch/pkg-$cxx"
done

echo "-- find_package(vorpa 1 COMPONENTS watch), g++"
cp -r tests/consumer-watch "$scratch/src-watch"
cmake -S "$scratch/src-watch" -B "$scratch/cmake-watch" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$scratch/cmake-watch" >/dev/null
"$scratch/cmake-watch/watch_consumer"

echo "-- find_package(vorpa 1 COMPONENTS term), g++: the installed term_host.cc"
example=$(find "$prefix" -path '*/examples/term_host.cc')
[[ -n $example ]] || { echo "term_host.cc is not installed" >&2; exit 1; }
cmake -S tests/consumer-term -B "$scratch/cmake-term" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DTERM_HOST_SOURCE="$example" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$scratch/cmake-term" >/dev/null
"$scratch/cmake-term/term_consumer" 1 2>&1 | grep -E 'part-3 +ended'

echo "-- find_package(vorpa 1 COMPONENTS job term watch), g++: the installed first_job.cc"
example=$(find "$prefix" -path '*/examples/first_job.cc')
[[ -n $example ]] || { echo "first_job.cc is not installed" >&2; exit 1; }
cmake -S tests/consumer-job -B "$scratch/cmake-job" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DFIRST_JOB_SOURCE="$example" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$scratch/cmake-job" >/dev/null
"$scratch/cmake-job/job_consumer" 0 2>&1 | grep -E 'copy +finished +300 files'

echo "-- pkg-config --cflags --libs vorpa-job vorpa-term vorpa-watch, g++: first_job.cc"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vorpa-job vorpa-term vorpa-watch)
# shellcheck disable=SC2086  # the flags are meant to split
g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$example" $flags \
  -Wl,-rpath,"$(cd "$libdir" && pwd)" -o "$scratch/pkg-job"
"$scratch/pkg-job" 0 2>&1 | grep -E 'copy +finished +300 files'
