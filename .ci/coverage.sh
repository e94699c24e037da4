#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Merges the profiles that the coverage tree's tests wrote (its test preset
# sets LLVM_PROFILE_FILE), prints the summary of src/ and fails unless every
# line of src/ ran and at least 95% of its branches were taken both ways.
# Run it after emptying build/coverage/profiles and running
# cmake --workflow --preset coverage.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build/coverage
profiles=("$tree"/profiles/*.profraw)
[[ -e "${profiles[0]}" ]] || { echo "no profiles in $tree/profiles" >&2; exit 1; }
llvm-profdata merge -sparse -o "$tree/vorpa.profdata" "${profiles[@]}"
llvm-cov report "$tree/libvorpa.so" -instr-profile="$tree/vorpa.profdata" "$PWD/src" |
  tee "$tree/summary.txt"
read -r line_percent branch_percent < <(awk '/^TOTAL/ { print $10, $13 }' "$tree/summary.txt")
printf 'src/: %s of lines, %s of branches covered\n' "$line_percent" "$branch_percent"

# Every line of src/ must run.
uncovered=$(llvm-cov show "$tree/libvorpa.so" -instr-profile="$tree/vorpa.profdata" \
  -show-instantiations=false "$PWD/src" |
  awk -v root="$PWD/src/" '
    /^\// { file = substr($0, length(root) + 1); sub(/:$/, "", file) }
    /^ *[0-9]+\| *0\|/ { split($0, part, "|"); gsub(/ /, "", part[1]); print file ":" part[1] }' |
  sort)
if [[ -n "$uncovered" ]]; then
  printf 'uncovered lines of src/:\n%s\n' "$uncovered"
  exit 1
fi
if awk -v b="${branch_percent%\%}" 'BEGIN { exit !(b < 95) }'; then
  echo "branch coverage of src/ is below 95%"
  exit 1
fi
echo "every line of src/ ran"
