# SPDX-License-Identifier: MIT
# Sourced by the scripts in .ci: what they share.
# shellcheck shell=bash

# step TEXT...: a heading in the log for what runs next, with the seconds
# the calling script has run so far.
step() { printf '\n==== %s  [%ds]\n' "$*" "$SECONDS"; }

# Tests of a tree run in parallel unless the caller chose otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# A script of named checks: checks_begin NAME "$@" once, check TITLE
# FUNCTION for each, checks_end at the end.  Each check runs in a subshell,
# where its first failure ends it; checks_end fails if any did.  Arguments
# to the script name the functions to run (`bash .ci/NAME.sh FUNCTION`);
# none: all.
checks_begin() {
  checks_name="$1"
  shift
  checks_only=("$@")
  failed_checks=()
}
check() {
  local title="$1" status=0
  ((${#checks_only[@]} == 0)) || [[ " ${checks_only[*]} " == *" $2 "* ]] || return 0
  step "$checks_name: $title"
  set +e
  (
    set -e
    "$2"
  )
  status=$?
  set -e
  ((status == 0)) || failed_checks+=("$title")
}
checks_end() {
  if ((${#failed_checks[@]})); then
    printf '%s: %d checks failed:\n' "$checks_name" "${#failed_checks[@]}" >&2
    printf '  %s\n' "${failed_checks[@]}" >&2
    exit 1
  fi
  step "$checks_name: checks passed"
}

# The tree whose programs the checks run (the demo, the sample server, the
# examples): the default tree, which `.ci/run tests` builds.
checked_tree=$PWD/build/default
# built FILE...: fails, saying how to build it, unless each is executable.
built() {
  local file
  for file in "$@"; do
    [[ -x $file ]] || { echo "no $file: run .ci/run tests first" >&2; exit 1; }
  done
}
