#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages on a machine that has nothing else on it: a fresh Debian 12
# (bookworm, minbase) made with debootstrap from the mirror apt uses here
# (.ci/chroot-lib.sh makes it, keeps it, and keeps apt's downloads).
# apt-get installs the built libvorpa1 and libvorpa-dev there with g++,
# cmake and make, the user's own tools, and nothing else by hand: whatever
# else the hosts need must come through the packages' Depends.  Then
# .ci/debian-chroot-hosts.sh builds and runs hosts inside it.
# Usage: .ci/debian-chroot.sh DIR, where DIR holds libvorpa1_*.deb and
# libvorpa-dev_*.deb.
set -euo pipefail
(($# == 1)) || { echo "usage: $0 DIR-WITH-THE-DEBS" >&2; exit 2; }
given=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
((EUID == 0)) || exec sudo -- "$PWD/.ci/debian-chroot.sh" "$given"
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

# shellcheck source=.ci/chroot-lib.sh
source .ci/chroot-lib.sh

debs=()
for package in libvorpa1 libvorpa-dev; do
  matches=("$given/${package}"_*.deb)
  if ((${#matches[@]} != 1)) || [[ ! -f ${matches[0]} ]]; then
    echo "not one ${package}_*.deb in $given" >&2
    exit 1
  fi
  debs+=("${matches[0]}")
done

chroot_begin root
before=$("${in_root[@]}" dpkg-query -W -f='${binary:Package}\n' | wc -l)

step "debian chroot: apt-get install ./libvorpa1 ./libvorpa-dev g++ cmake make, nothing else"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
chmod -R a+rX "$root/tmp/debs"
archives_give
log=$chroot_cache/apt.log
: >"$log"
logged 600 "$log" "apt-get update in the chroot" "${in_root[@]}" apt-get update -qq
# Recommends are left out: the Depends alone must be enough.
logged 900 "$log" "apt-get install in the chroot" "${in_root[@]}" sh -c 'cd /tmp/debs &&
  apt-get install -y -qq --no-install-recommends ./libvorpa1_*.deb ./libvorpa-dev_*.deb g++ cmake make'
"${in_root[@]}" dpkg --audit
"${in_root[@]}" apt-get check -qq
after=$("${in_root[@]}" dpkg-query -W -f='${binary:Package}\n' | wc -l)
echo "apt-get installed $((after - before)) packages on the $before of the base system"
"${in_root[@]}" dpkg-query -W libvorpa1 libvorpa-dev

step "debian chroot: hosts built with CMake and pkg-config, and run"
mkdir -p "$root/tmp/hosts"
cp tests/consumer-packaged/CMakeLists.txt tests/consumer-watch/watch_consumer.cc \
  .ci/debian-chroot-hosts.sh "$root/tmp/hosts/"
bounded 600 "${in_root[@]}" bash /tmp/hosts/debian-chroot-hosts.sh
