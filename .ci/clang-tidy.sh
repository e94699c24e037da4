#!/usr/bin/env bash
# clang-tidy over every source file of the clang tree's compile database
# (src/, tests/, fuzz/, bench/, examples/, demo/, watch/), one file a process, in parallel.
# Any finding fails the step.
set -euo pipefail
cd "$(dirname "$0")/.."

database=build/clang
checked='src|tests|fuzz|bench|examples|demo|watch'

[[ -f "$database/compile_commands.json" ]] ||
  { echo "no $database/compile_commands.json: run cmake --workflow --preset clang first" >&2; exit 1; }
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 1; }
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# A file that two targets compile appears twice in the database; check it once.
mapfile -t files < <(jq -r '.[].file' "$database/compile_commands.json" | sort -u |
  grep -E "^$PWD/($checked)/")
echo "clang-tidy: ${#files[@]} files"
# Findings make clang-tidy exit non-zero; they are sorted out below.
printf '%s\0' "${files[@]}" |
  xargs -0 -P"$(nproc)" -n1 clang-tidy -p "$database" --quiet >"$output" 2>/dev/null || true

failing=$(grep -E "^$PWD/($checked)/[^:]+:[0-9]+:[0-9]+: (warning|error):" "$output" |
  sed "s|^$PWD/||" | sort -u || true)
if [[ -n "$failing" ]]; then
  cat "$output"
  printf '\nclang-tidy findings:\n%s\n' "$failing" >&2
  exit 1
fi
echo "clang-tidy: no findings"
