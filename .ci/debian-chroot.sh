#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages on a machine that has nothing else on it: a fresh Debian 12
# (bookworm, minbase) made with debootstrap from the mirror apt uses here.
# apt-get installs the built libvorpa1 and libvorpa-dev there with g++,
# cmake and make, the user's own tools, and nothing else by hand: whatever
# else the hosts need must come through the packages' Depends.  Then
# .ci/debian-chroot-hosts.sh builds and runs hosts inside it.
#
# The base system is made once and kept as build/debian-chroot/*.tar.gz, so
# a rerun unpacks it in seconds; every chroot starts from it unchanged.  The
# .debs apt downloads are kept beside it and handed to the next run's apt,
# which still resolves every dependency itself and fetches what changed.
# Each long step is bounded in time, and the mounts and the chroot go
# however the check ends.
# Usage: .ci/debian-chroot.sh DIR, where DIR holds libvorpa1_*.deb and
# libvorpa-dev_*.deb.
set -euo pipefail
(($# == 1)) || { echo "usage: $0 DIR-WITH-THE-DEBS" >&2; exit 2; }
given=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
((EUID == 0)) || exec sudo -- "$PWD/.ci/debian-chroot.sh" "$given"
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

bash .ci/install-missing debootstrap debian-archive-keyring

suite=bookworm
cache=$PWD/build/debian-chroot
base=$cache/$suite-minbase.tar.gz
archives=$cache/archives
root=$cache/root
debs=()
for package in libvorpa1 libvorpa-dev; do
  matches=("$given/${package}"_*.deb)
  if ((${#matches[@]} != 1)) || [[ ! -f ${matches[0]} ]]; then
    echo "not one ${package}_*.deb in $given" >&2
    exit 1
  fi
  debs+=("${matches[0]}")
done

# The first Debian mirror of apt's sources (deb822 or one-line) that
# serves the suite; the machine may reach no other.
debian_mirror() {
  local found
  found=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk -v suite="$suite" '/^$/ { uri = "" } /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }')
  [[ -n $found ]] || found=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -E 's/\[[^]]*\] *//' | awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }')
  echo "${found:-http://deb.debian.org/debian}"
}

# Unmounts whatever is mounted inside the chroot, innermost first, then
# removes it without crossing into another file system.
release() {
  local mount
  while read -r mount; do
    umount -l "$mount" || true
  done < <(findmnt -rn -o TARGET | awk -v root="$root/" 'index($0, root) == 1' | sort -r)
  rm -rf --one-file-system "$root"
}
trap release EXIT

# bounded SECONDS COMMAND...: runs COMMAND, killed after SECONDS.  It runs
# in the background for a signal to this script to stop it at once, rather
# than when it ends, before the chroot goes.
child=
bounded() {
  local seconds=$1 status=0
  shift
  timeout --kill-after=30 "$seconds" "$@" &
  child=$!
  wait "$child" || status=$?
  child=
  return "$status"
}
stop() {
  if [[ -n $child ]]; then
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" || true
  fi
  exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM HUP

# "${in_root[@]}" COMMAND... runs COMMAND in the chroot with a clean
# environment, so that nothing of this machine's settings leaks into it.
in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
  HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)

release
mkdir -p "$cache" "$root"
if [[ ! -f $base ]]; then
  mirror=$(debian_mirror)
  step "debian chroot: debootstrap --variant=minbase $suite from $mirror, kept for the next run"
  bounded 900 debootstrap --variant=minbase "$suite" "$root" "$mirror" \
    >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/debootstrap.log" >&2; echo "debootstrap failed" >&2; exit 1; }
  "${in_root[@]}" apt-get clean
  tar -C "$root" --numeric-owner -czf "$base.part" . && mv "$base.part" "$base"
else
  step "debian chroot: the $suite base from $base"
  tar -C "$root" --numeric-owner -xzf "$base"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
before=$("${in_root[@]}" dpkg-query -W -f='${binary:Package}\n' | wc -l)

step "debian chroot: apt-get install ./libvorpa1 ./libvorpa-dev g++ cmake make, nothing else"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
chmod -R a+rX "$root/tmp/debs"
if [[ -d $archives ]]; then
  find "$archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
fi
bounded 600 "${in_root[@]}" apt-get update -qq >"$cache/apt.log" 2>&1 ||
  { cat "$cache/apt.log" >&2; echo "apt-get update failed in the chroot" >&2; exit 1; }
# Recommends are left out: the Depends alone must be enough.
bounded 900 "${in_root[@]}" sh -c 'cd /tmp/debs && apt-get install -y -qq \
  --no-install-recommends ./libvorpa1_*.deb ./libvorpa-dev_*.deb g++ cmake make' \
  >>"$cache/apt.log" 2>&1 ||
  { tail -n 40 "$cache/apt.log" >&2; echo "apt-get install failed in the chroot" >&2; exit 1; }
rm -rf "$archives.part"
mkdir -p "$archives.part"
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$archives.part/" {} +
rm -rf "$archives"
mv "$archives.part" "$archives"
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
