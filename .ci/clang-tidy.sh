#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy over every source file of the clang tree's compile database
# (src/, tests/, fuzz/, bench/, examples/, snapshot/, job/, watch/, term/, demo/), one file a process,
# in parallel.
# Any finding fails the step, and so does a run that ends badly without
# one (a crash, a file it cannot read, an option it does not know).
set -euo pipefail
cd "$(dirname "$0")/.."

database=build/clang
checked='src|tests|fuzz|bench|examples|snapshot|job|watch|term|demo'
finding="^$PWD/($checked)/[^:]+:[0-9]+:[0-9]+: (warning|error):"

[[ -f "$database/compile_commands.json" ]] ||
  { echo "no $database/compile_commands.json: run cmake --workflow --preset clang first" >&2; exit 1; }
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 1; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# A file that two targets compile appears twice in the database; check it once.
mapfile -t files < <(jq -r '.[].file' "$database/compile_commands.json" | sort -u |
  grep -E "^$PWD/($checked)/")
echo "clang-tidy: ${#files[@]} files"
# clang-tidy passes a file that is not there, checking nothing.
for file in "${files[@]}"; do
  [[ -f "$file" ]] || { echo "clang-tidy: $file is in $database but not on disk" >&2; exit 1; }
done
# Each run leaves its output, stderr included, in N.log and its exit status
# in N.status, N the file's index: findings make the status non-zero too,
# so only the two together tell a finding from a run that failed.
# shellcheck disable=SC2016 # the child shell expands them
for i in "${!files[@]}"; do printf '%s\0%s\0' "$i" "${files[$i]}"; done |
  xargs -0 -P"$(nproc)" -n2 sh -c \
    'clang-tidy -p "$0" --quiet "$3" >"$1/$2.log" 2>&1; echo "$?" >"$1/$2.status"' \
    "$database" "$logs" ||
  echo "clang-tidy: xargs exited $?" >&2

found=()
broken=()
for i in "${!files[@]}"; do
  status=$(cat "$logs/$i.status" 2>/dev/null || echo "none")
  if grep -qE "$finding" "$logs/$i.log" 2>/dev/null; then
    found+=("$i")
  elif [[ "$status" != 0 ]]; then
    broken+=("$i")
  fi
done

for i in "${found[@]}"; do cat "$logs/$i.log"; done
for i in "${broken[@]}"; do
  printf '\nclang-tidy on %s exited %s without a finding:\n' "${files[$i]#"$PWD/"}" \
    "$(cat "$logs/$i.status" 2>/dev/null || echo "(no status: it never ran)")" >&2
  cat "$logs/$i.log" >&2 2>/dev/null || true
done
if ((${#found[@]})); then
  printf '\nclang-tidy findings:\n' >&2
  for i in "${found[@]}"; do grep -E "$finding" "$logs/$i.log"; done |
    sed "s|^$PWD/||" | sort -u >&2
fi
if ((${#found[@]} + ${#broken[@]})); then
  echo "clang-tidy: ${#found[@]} files with findings, ${#broken[@]} runs that failed" >&2
  exit 1
fi
echo "clang-tidy: no findings"
