#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands for a newcomer, on a machine that has nothing
# else on it: a fresh Debian 12 (bookworm, minbase) from .ci/chroot-lib.sh,
# with nothing installed by hand, gets a clean clone of the committed tree
# in /root/vorpa; there, as root, `demo/run` installs the demo's packages,
# builds the demo preset and checksums a generated data set, then
# `tests/run` installs what the default tree's tests need, configures,
# builds and runs every test of it and names the skipped tests with their
# reasons.  Both must pass.  Only /proc is mounted, as in a plain chroot:
# no /sys, no /dev/pts, and the /etc that debootstrap made.  There is no
# compiler cache, as a newcomer has none: the whole default tree compiles,
# and the script prints how long its build took.  apt's downloads are kept
# for the next run (in $VORPA_CI_CACHE, .ci/chroot-lib.sh).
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
# tests_end LOG: from CTest's summary on, the failed tests and the reasons
# of the skipped ones (the end of LOG when it never got there), then how
# long the tree took to build: from the first edge's start in ninja's log
# of its one build to the last one's end, in milliseconds.
tests_end() {
  if grep -q 'tests passed, .* tests failed out of' "$1"; then
    sed -n '/tests passed, .* tests failed out of/,$p' "$1"
  else
    tail -n 40 "$1"
  fi
  [[ -f $tree/.ninja_log ]] || return 0
  awk -v cores="$(nproc)" '!/^#/ { if (edges++ == 0 || $1 < first) first = $1; if ($2 > last) last = $2 }
    END { printf "newcomer: the default tree built in %.0fs (%d edges, %d cores, no compiler cache)\n",
      (last - first) / 1000, edges, cores }' "$tree/.ninja_log"
}
show_failure=(tests_end)
newcomer_runs 2700 tests/run
show_failure=()
tests_end "$logs/tests-run.log"
grep -q '^VORPA_CCACHE_PROGRAM:FILEPATH=VORPA_CCACHE_PROGRAM-NOTFOUND$' "$tree/CMakeCache.txt" ||
  { echo "newcomer: the default tree found a compiler cache, which a newcomer has not" >&2; exit 1; }
step "newcomer: demo/run and tests/run passed"
