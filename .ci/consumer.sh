#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library built by the default preset into a temporary prefix
# and builds a host outside the source tree against it, with g++ and with
# clang++, through the CMake package and through pkg-config.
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
