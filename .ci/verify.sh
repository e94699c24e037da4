#!/usr/bin/env bash
# Deeper verification: the model-based fuzz target on its corpus and on a
# bounded fresh run, the whole test suite and the corpus under valgrind, and
# a coverage build whose summary of src/ is printed and held to its bar.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-missing clang llvm libclang-rt-14-dev valgrind cmake ninja-build g++ libgtest-dev

step() { printf '\n==== %s\n' "$*"; }
jobs=$(nproc)

step "fuzz target: every corpus input, then a bounded fresh run"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORPA_BUILD_FUZZ=ON -DVORPA_BUILD_TESTS=OFF -DVORPA_BUILD_EXAMPLES=OFF -DVORPA_WERROR=ON >/dev/null
cmake --build build/fuzz --target vorpa_fuzz
fuzz_options=(-max_len=4096 -print_final_stats=1 -artifact_prefix=build/fuzz/)
build/fuzz/fuzz/vorpa_fuzz "${fuzz_options[@]}" -runs=0 fuzz/corpus 2>&1 | tail -n 12
# New inputs go to a scratch corpus; the committed one is only read.
rm -rf build/fuzz/fresh-corpus && mkdir -p build/fuzz/fresh-corpus
build/fuzz/fuzz/vorpa_fuzz "${fuzz_options[@]}" -runs=200000 -seed=1 \
  build/fuzz/fresh-corpus fuzz/corpus 2>&1 | tail -n 12

step "valgrind: the whole test suite and the corpus on a plain build"
cmake -S . -B build/valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORPA_BUILD_FUZZ=ON \
  -DVORPA_WERROR=ON >/dev/null
cmake --build build/valgrind
# valgrind_run [VALGRIND_OPTION...] -- PROGRAM [ARGUMENT...]
valgrind_run() {
  local options=()
  while [[ "$1" != "--" ]]; do options+=("$1"); shift; done
  shift
  local log="build/valgrind/$(basename "$1").valgrind.log"
  if valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "${options[@]}" --log-file="$log" "$@" >"$log.out" 2>&1; then
    printf '%-26s %s | %s\n' "$(basename "$1")" \
      "$(grep -m1 -o 'ERROR SUMMARY: [0-9]* errors' "$log")" "$(tail -n 1 "$log.out")"
  else
    printf 'FAILED under valgrind: %s\n' "$*"
    tail -n 40 "$log.out" "$log"
    return 1
  fi
}
valgrind_run -- build/valgrind/tests/vorpa_tests
# This executable brings its own operator new and delete, which count and
# fail allocations: valgrind must not replace them, only the malloc beneath.
valgrind_run --soname-synonyms=somalloc=nouserintercepts -- build/valgrind/tests/vorpa_alloc_tests
valgrind_run -- build/valgrind/tests/vorpa_load_unload_test
valgrind_run -- build/valgrind/tests/vorpa_instance_exit_test
valgrind_run -- build/valgrind/vorpa_host_example
valgrind_run -- build/valgrind/fuzz/vorpa_corpus_replay fuzz/corpus

step "coverage of src/ by the test suite and the corpus"
cmake -S . -B build/coverage -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DVORPA_BUILD_FUZZ=ON -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
  -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build build/coverage
rm -rf build/coverage/profiles
# %m: one file per instrumented module, merged across processes.
LLVM_PROFILE_FILE="$PWD/build/coverage/profiles/vorpa-%m.profraw" \
  ctest --test-dir build/coverage --output-on-failure -j "$jobs" | tail -n 3
llvm-profdata merge -sparse -o build/coverage/vorpa.profdata build/coverage/profiles/*.profraw
llvm-cov report build/coverage/libvorpa.so -instr-profile=build/coverage/vorpa.profdata \
  "$PWD/src" | tee build/coverage/summary.txt
read -r line_percent branch_percent < <(awk '/^TOTAL/ { print $10, $13 }' build/coverage/summary.txt)
printf 'src/: %s of lines, %s of branches covered\n' "$line_percent" "$branch_percent"

# Every line of src/ must run.
uncovered=$(llvm-cov show build/coverage/libvorpa.so -instr-profile=build/coverage/vorpa.profdata \
  -show-instantiations=false "$PWD/src" |
  awk -v root="$PWD/src/" '
    /^\// { file = substr($0, length(root) + 1); sub(/:$/, "", file) }
    /^ *[0-9]+\| *0\|/ { split($0, part, "|"); gsub(/ /, "", part[1]); print file ":" part[1] }' | sort)
if [[ -n "$uncovered" ]]; then
  printf 'uncovered lines of src/:\n%s\n' "$uncovered"
  exit 1
fi
if awk -v b="${branch_percent%\%}" 'BEGIN { exit !(b < 95) }'; then
  echo "branch coverage of src/ is below 95%"
  exit 1
fi
echo "every line of src/ ran"
