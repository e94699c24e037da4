# SPDX-License-Identifier: MIT
# Sourced by the scripts in .ci: what they share.
# shellcheck shell=bash

# step TEXT...: a heading in the log for what runs next, with the seconds
# the calling script has run so far.
step() { printf '\n==== %s  [%ds]\n' "$*" "$SECONDS"; }

# Tests of a tree run in parallel unless the caller chose otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
