#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs inside the clean chroot of .ci/debian-chroot.sh once the packages are
# installed, from the directory it was copied to with the hosts' sources:
# checks what libvorpa-dev put in its doc directory and its .pc files, then
# builds with the installed files alone (a) the library's, the watch's and
# the terminal view's hosts with find_package(vorpa 1 COMPONENTS watch
# term), (b) the library's host with `pkg-config vorpa`, (c) the watch's
# with `pkg-config vorpa-watch` and the terminal view's with
# `pkg-config vorpa-term`, and runs every one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
docs=/usr/share/doc/libvorpa-dev
flags=(-Wall -Wextra -Wpedantic -Werror)
scratch=$(mktemp -d)
fail() { echo "$*" >&2; exit 1; }

# The README's whole host.
host=$docs/examples/minimal_host.cc
watch_host=$here/watch_consumer.cc
term_host=$docs/examples/term_host.cc

echo "-- $docs"
for file in copyright examples/minimal_host.cc examples/host_example.cc examples/term_host.cc \
  docs/watch-page.png; do
  [[ -f $docs/$file ]] || fail "no $docs/$file"
done
# Debian compresses the longer texts of a doc directory.
for text in README.md docs/interface-guide.md docs/versioning.md; do
  compgen -G "$docs/$text*" >/dev/null || fail "no $text in $docs"
done
grep -q '^License: Expat$' "$docs/copyright" || fail "$docs/copyright names no Expat licence"
ls "$docs" "$docs/examples"

# Plain paths, which pkg-config leaves out of its output for the system's
# own directories: no ../ and no pkgconfig directory in what it prints.
for module in vorpa vorpa-watch vorpa-term; do
  printed=$(pkg-config --cflags --libs "$module")
  echo "pkg-config --cflags --libs $module: $printed"
  [[ $printed != *..* && $printed != *pkgconfig* ]] || fail "$module.pc prints a path of its own place"
done

# run NAME COMMAND...: runs a host, bounded in time; its output is shown
# only when it fails.
run() {
  local name=$1
  shift
  timeout 60 "$@" >"$scratch/$name.out" 2>&1 ||
    { cat "$scratch/$name.out" >&2; fail "$name failed"; }
  echo "$name: ran, $(wc -l <"$scratch/$name.out") lines of output"
}
# build NAME COMMAND...: a build whose output is shown only when it fails.
build() {
  local name=$1
  shift
  "$@" >"$scratch/$name.build" 2>&1 || { cat "$scratch/$name.build" >&2; fail "$name: build failed"; }
}

echo "-- (a) find_package(vorpa 1 REQUIRED COMPONENTS watch term), cmake and make"
build cmake-configure cmake -S "$here" -B "$scratch/cmake" -DCMAKE_CXX_FLAGS="${flags[*]}" \
  -DHOST_SOURCE="$host" -DWATCH_HOST_SOURCE="$watch_host" -DTERM_HOST_SOURCE="$term_host"
build cmake-build cmake --build "$scratch/cmake" -j4
run "cmake host ($(basename "$host"))" "$scratch/cmake/host"
run "cmake watch host" "$scratch/cmake/watch_host"
run "cmake term host" "$scratch/cmake/term_host" 1

echo "-- (b) g++ $(basename "$host") \$(pkg-config --cflags --libs vorpa)"
# shellcheck disable=SC2046  # the flags are meant to split
build pkg-config-host g++ "${flags[@]}" "$host" $(pkg-config --cflags --libs vorpa) -o "$scratch/host"
run "pkg-config host" "$scratch/host"

echo "-- (c) g++ watch_consumer.cc \$(pkg-config --cflags --libs vorpa-watch), and vorpa-term"
# shellcheck disable=SC2046
build pkg-config-watch g++ "${flags[@]}" "$watch_host" $(pkg-config --cflags --libs vorpa-watch) \
  -o "$scratch/watch_host"
run "pkg-config watch host" "$scratch/watch_host"
# shellcheck disable=SC2046
build pkg-config-term g++ "${flags[@]}" "$term_host" $(pkg-config --cflags --libs vorpa-term) \
  -o "$scratch/term_host"
run "pkg-config term host" "$scratch/term_host" 1
echo "every host built from the installed packages alone, and ran"
