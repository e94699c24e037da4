#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy over every source file of the asan tree's compile database
# (src/, tests/, fuzz/, bench/, examples/, snapshot/, job/, watch/, term/, demo/), one file a process,
# in parallel.
# Any finding fails the step, and so does a run that ends badly without
# one (a crash, a file it cannot read, an option it does not know).
#
# A file that clang-tidy found clean is not checked again while nothing it
# reads changes: its key is the hash of clang-tidy's version, .clang-tidy,
# the file's compile command and its preprocessed text with the comments
# kept (so a NOLINT counts), and a clean file's key is kept in
# $VORPA_CI_CACHE/clang-tidy (default ~/.cache/vorpa-ci).  The checkout's
# own path is written as "." in the key, so a clone elsewhere finds the same
# keys, unless that path is one the header filter would match.  A file
# with a finding, or whose run failed, keeps no key.
set -euo pipefail
cd "$(dirname "$0")/.."

database=build/asan
checked='src|tests|fuzz|bench|examples|snapshot|job|watch|term|demo'
finding="^$PWD/($checked)/[^:]+:[0-9]+:[0-9]+: (warning|error):"

[[ -f "$database/compile_commands.json" ]] ||
  { echo "no $database/compile_commands.json: run cmake --preset asan first" >&2; exit 1; }
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 1; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
kept=${VORPA_CI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorpa-ci}/clang-tidy
mkdir -p "$kept"
# What every key starts with.
{
  clang-tidy --version
  cat .clang-tidy
  # The header filter is matched against whole paths.
  grep -qE '/(include|src|tests|fuzz|bench|examples|demo)/' <<<"$PWD/" && echo "$PWD"
} >"$logs/common"
# A file that two targets compile appears twice in the database; check it once.
mapfile -t files < <(jq -r '.[].file' "$database/compile_commands.json" | sort -u |
  grep -E "^$PWD/($checked)/")
echo "clang-tidy: ${#files[@]} files"
# clang-tidy passes a file that is not there, checking nothing.
for file in "${files[@]}"; do
  [[ -f "$file" ]] || { echo "clang-tidy: $file is in $database but not on disk" >&2; exit 1; }
done
# N.command: the compile command of file N, N the file's index.
jq -r '.[] | [.file, .directory, .command] | @tsv' "$database/compile_commands.json" >"$logs/commands"
for i in "${!files[@]}"; do
  awk -F '\t' -v file="${files[$i]}" '$1 == file { print $2; print $3; exit }' "$logs/commands" >"$logs/$i.command"
done
# Each run leaves its output, stderr included, in N.log and its exit status
# in N.status: findings make the status non-zero too, so only the two
# together tell a finding from a run that failed.  A file whose key is kept
# gets status 0 and an empty log without a run.
check_one() {
  local i=$1 file=$2 directory command key
  { read -r directory; read -r command; } <"$logs/$i.command"
  # The same command, but preprocessing to stdout.
  key=$(
    {
      cat "$logs/common"
      echo "$command"
      (cd "$directory" && eval "$(sed -E 's/ -o [^ ]+ / /' <<<"$command") -E -C -o /dev/stdout")
    } | sed "s|$PWD|.|g" | sha256sum | cut -d ' ' -f 1
  ) || key=""
  if [[ -n $key && -f $kept/$key ]]; then
    : >"$logs/$i.log"
    echo 0 >"$logs/$i.status"
    echo cached >"$logs/$i.cached"
    return 0
  fi
  local status=0
  clang-tidy -p "$database" --quiet "$file" >"$logs/$i.log" 2>&1 || status=$?
  echo "$status" >"$logs/$i.status"
  if [[ -n $key ]] && ((status == 0)) && ! grep -qE "$finding" "$logs/$i.log"; then
    touch "$kept/$key"
  fi
}
export -f check_one
export logs kept database finding PWD
for i in "${!files[@]}"; do printf '%s\0%s\0' "$i" "${files[$i]}"; done |
  xargs -0 -P"$(nproc)" -n2 bash -c 'check_one "$@"' check_one ||
  echo "clang-tidy: xargs exited $?" >&2
cached=$(find "$logs" -name '*.cached' | wc -l)
echo "clang-tidy: $((${#files[@]} - cached)) files checked, $cached unchanged since they were found clean"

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
