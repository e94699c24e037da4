#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The public header, included alone, compiles cleanly in every language
# mode hosts may use, with both compilers.
set -euo pipefail
cd "$(dirname "$0")/.."

for cxx in g++ clang++; do
  for std in 11 14 17 20; do
    printf '#include "vorpa.h"\n' |
      "$cxx" -std=c++$std -Wall -Wextra -Wpedantic -Werror -Iinclude -fsyntax-only -x c++ -
    echo "-- include/vorpa.h: $cxx -std=c++$std ok"
  done
done
