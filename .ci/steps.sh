# SPDX-License-Identifier: MIT
# The steps of .ci/run, each a function step_NAME that .ci/run calls in a
# shell of its own, from the root of the checkout, with errexit on; its
# output goes to the step's log.  A step builds whatever tree it needs
# (`tree`, which does nothing when the tree is up to date), so that any one
# runs alone; .ci/run's table says which steps must end before which.
# shellcheck shell=bash

# Every package any step needs, installed before the first step starts.
ci_packages=(cmake ninja-build g++ clang llvm clang-tidy clang-format jq ccache git
  libgtest-dev pkg-config abigail-tools valgrind python3 libbenchmark-dev
  libssl-dev nlohmann-json3-dev libcli11-dev
  libcpp-httplib-dev libyaml-cpp-dev libcrypt-dev libboost-dev zlib1g-dev openssl time
  python3-prometheus-client prometheus prometheus-pushgateway chromium tmux
  debhelper dpkg-dev fakeroot lintian debootstrap debian-archive-keyring
  # The peers a host developer would weigh against vorpa in the benchmarks,
  # each built when found; the suite builds without them too.  indicatif is
  # built offline by Debian's cargo from Debian's packaged crates.
  qt6-base-dev libkf5coreaddons-dev python3-tqdm librust-indicatif-dev cargo)

# The sanitizer and libFuzzer runtimes of the clang that is installed.
clang_runtime_package() {
  local major
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p;q')
  [[ -n "$major" ]] || { echo "no major version in: $(clang++ --version | head -n 1)" >&2; return 1; }
  echo "libclang-rt-$major-dev"
}

# Warnings are errors in every tree CI builds, the default tree too, which
# then compiles as the valgrind tree does and shares its objects.
export VORPA_WERROR=ON

# with_tree PRESET COMMAND...: runs COMMAND while no other step configures,
# builds or tests build/PRESET: a configure rewrites the test files that a
# running ctest reads.
with_tree() {
  mkdir -p build
  (
    flock 9
    "${@:2}"
  ) 9>"build/.$1.lock"
}

# built_tree PRESET: configures and builds build/PRESET; ninja starts no
# new job while the load is above the cores.
built_tree() {
  cmake --preset "$1"
  cmake --build --preset "$1" -- -l "$(nproc)"
}

# tree PRESET: the tree configured and built, which does nothing much when
# it is up to date.
tree() { with_tree "$1" built_tree "$1"; }

# configured PRESET: configures build/PRESET alone, for its compile
# database.
configured() { with_tree "$1" cmake --preset "$1"; }

# tested TREE [TESTS]: the tree, then its tests (the test preset TESTS,
# by default the tree's own), then the reason each skipped test gave.
tested() { with_tree "$1" built_and_tested "$@"; }
built_and_tested() {
  local status=0 junit=build/$1/junit.xml
  built_tree "$1"
  rm -f "$junit"
  ctest --preset "${2:-$1}" || status=$?
  [[ ! -f $junit ]] || python3 tests/skip_reasons.py "$junit"
  return "$status"
}

step_tests() { tests/run; }

step_abi() {
  tree default
  abi/check build/default/libvorpa.so
}

step_consumer() {
  tree default
  bash .ci/consumer.sh
}

step_header() { bash .ci/header-check.sh; }

step_licence() { bash .ci/licence.sh; }

step_layers() {
  tree default
  python3 .ci/layers.py build/default
  python3 .ci/architecture_names.py
}

step_format() { git ls-files -z '*.h' '*.cc' | xargs -0 clang-format --dry-run --Werror; }

step_asan() { tested asan; }

step_tidy() {
  # The compile database is enough: the files it checks are the sources,
  # none of them made by the build.
  configured asan
  bash .ci/clang-tidy.sh
}

step_fuzz() { tested fuzz; }

step_valgrind() { tested valgrind; }

step_coverage() {
  tree coverage
  # The profiles of an earlier run would add to this one's counts.
  rm -rf build/coverage/profiles
  tested coverage
  bash .ci/coverage.sh
}

step_tsan() { tested tsan; }

step_demo() {
  tree default
  tree tsan
  bash .ci/demo.sh
}

step_term() {
  tree default
  bash .ci/term.sh
}

step_faults() {
  tree default
  bash .ci/faults.sh
}

step_watch() {
  tree default
  bash .ci/watch.sh outside
}

step_watch-load() {
  tree default
  bash .ci/watch.sh load
}

step_push() {
  tree default
  bash .ci/push.sh
}

step_attacks() {
  tree default
  bash .ci/watch-attacks.sh
}

step_timed() { tested default timed; }

step_debian() { bash .ci/debian.sh; }

step_newcomer() { bash .ci/newcomer-chroot.sh; }

step_bench-build() { tree bench; }

step_bench() {
  tested bench
  python3 bench/report --no-build --no-plot --repetitions 2 --min-time 0.001
  # The demo's whole run beside sha256sum, openssl and hash-limit on a small
  # tree, once: every runner runs and gives sha256sum's digests; no timing
  # is judged.
  python3 bench/demo-vs-peers --small --no-build
}
