#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands for a newcomer, on a machine that has nothing
# else on it: a fresh Debian 12 (bookworm, minbase) from .ci/chroot-lib.sh,
# with nothing installed by hand, gets a clean clone of the committed tree
# in /root/vorpa; there, as root, `demo/run` installs the demo's packages,
# builds the demo in build/default and checksums a generated data set, then
# `tests/run` installs what the default tree's tests need, configures,
# builds the rest of the same tree, runs every test of it and names the
# skipped tests with their reasons.  Both must pass, and tests/run must
# build none of what demo/run built again.  Only /proc is mounted, as in a
# plain chroot: no /sys, no /dev/pts, and the /etc that debootstrap made.
# There is no compiler cache, as a newcomer has none.  apt's downloads are
# kept for the next run (in $VORPA_CI_CACHE, .ci/chroot-lib.sh).
# Usage: .ci/newcomer-chroot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
((EUID == 0)) || exec sudo -- "$PWD/.ci/newcomer-chroot.sh" "$@"
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
# shellcheck source=.ci/chroot-lib.sh
source .ci/chroot-lib.sh

bash .ci/install-missing git
commit=$(git rev-parse HEAD)
[[ -z $(git status --porcelain --untracked-files=no) ]] ||
  echo "newcomer: the changes not committed stay out; the clone is of $commit" >&2

chroot_begin newcomer
clone=/root/vorpa
logs=$chroot_cache/newcomer-logs
rm -rf "$logs"
mkdir -p "$logs"

step "newcomer: a clean clone of $(git log -1 --format='%h %s' | cut -c 1-60) in $clone"
# Its own copy of every object: nothing in the chroot links back here.
logged 300 "$logs/clone.log" "git clone" git clone --no-hardlinks "$PWD" "$root$clone"
[[ $(git -C "$root$clone" rev-parse HEAD) == "$commit" ]] ||
  { echo "newcomer: the clone is not of $commit" >&2; exit 1; }
archives_give

# newcomer_runs SECONDS COMMAND: COMMAND in the clone, as the README writes
# it, its output in $logs/COMMAND's name.log.
newcomer_runs() {
  logged "$1" "$logs/${2//\//-}.log" "$2" "${in_root[@]}" bash -c "cd $clone && $2"
}

step "newcomer: demo/run"
newcomer_runs 1500 demo/run
# Its steps, then the end of the demo's summary.
grep -E '^demo/run: ' "$logs/demo-run.log"
tail -n 8 "$logs/demo-run.log"

step "newcomer: tests/run"
tree=$root$clone/build/default
# built_outputs: each output in the tree's ninja log with its mtime, as the
# last build of it left it.
built_outputs() {
  awk '!/^#/ { mtime[$4] = $3 } END { for (out in mtime) print out, mtime[out] }' "$tree/.ninja_log" | sort
}
built_outputs >"$logs/demo-run.outputs"
# tests_end LOG: from CTest's summary on, the failed tests and the reasons
# of the skipped ones (the end of LOG when it never got there).
tests_end() {
  if grep -q 'tests passed, .* tests failed out of' "$1"; then
    sed -n '/tests passed, .* tests failed out of/,$p' "$1"
  else
    tail -n 40 "$1"
  fi
}
show_failure=(tests_end)
newcomer_runs 2700 tests/run
show_failure=()
tests_end "$logs/tests-run.log"
# What demo/run built, tests/run takes as it is: an output built again
# means the two commands configure the tree differently.
built_outputs >"$logs/tests-run.outputs"
rebuilt=$(join "$logs/demo-run.outputs" "$logs/tests-run.outputs" | awk '$2 != $3 { print $1 }')
[[ -z $rebuilt ]] || {
  echo "newcomer: tests/run built again what demo/run had built:" >&2
  echo "$rebuilt" | head -n 20 >&2
  exit 1
}
echo "newcomer: tests/run built $(($(wc -l <"$logs/tests-run.outputs") - $(wc -l <"$logs/demo-run.outputs"))) outputs beside demo/run's $(wc -l <"$logs/demo-run.outputs"), none of them again"
grep -q '^VORPA_CCACHE_PROGRAM:FILEPATH=VORPA_CCACHE_PROGRAM-NOTFOUND$' "$tree/CMakeCache.txt" ||
  { echo "newcomer: the default tree found a compiler cache, which a newcomer has not" >&2; exit 1; }
step "newcomer: demo/run and tests/run passed"
