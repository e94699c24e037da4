# Sourced by the scripts in .ci: what they share.
# shellcheck shell=bash

# step TEXT...: a heading in the log for what runs next.
step() { printf '\n==== %s\n' "$*"; }

# Tests of a tree run in parallel unless the caller chose otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
