#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, as a user gets them: built from a clean clone with
# the README's command, its tests left to the other steps (nocheck),
# checked by lintian (no error, no warning), installed into a clean Debian
# 12 chroot, where hosts are built from them alone
# (.ci/debian-chroot.sh), installed here with apt, then used from the system
# installation by a host built with find_package(vorpa 1) and with
# pkg-config, by a host of the watch component, and by running vorpa-demo.
# The packages are removed at the end however the checks end.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

work=$PWD/build/debian
rm -rf "$work"
mkdir -p "$work"
packages=(libvorpa1 libvorpa-dev vorpa-demo)
as_root=()
((EUID == 0)) || as_root=(sudo)

# The build skips its tests (nocheck): .ci/run's other steps run them on
# the same sources.
step "debian: DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b in a clean clone"
git clone -q . "$work/vorpa"
(cd "$work/vorpa" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log" >&2; echo "the package build failed" >&2; exit 1; }
debs=()
for package in "${packages[@]}"; do
  debs+=("$(ls "$work"/"${package}"_*.deb)")
done
for deb in "${debs[@]}"; do
  printf '%s: %s bytes, Installed-Size %s KiB\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Installed-Size)"
done

step "debian: lintian, no error and no warning"
# Every tag down to the informational ones is shown; errors and warnings fail.
lintian --info --display-level '>=info' --fail-on error,warning "$work"/*.changes

step "debian: the packages in a clean Debian 12 chroot, with nothing else installed by hand"
bash .ci/debian-chroot.sh "$work"

step "debian: apt-get install of the three packages"
trap '"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge "${packages[@]}" >/dev/null' EXIT
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null
dpkg-query -W "${packages[@]}"
# The shared library alone, as its package installs it: its SONAME, no
# rpath, and the loader finds it.
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
objdump -p "$libdir/libvorpa.so.1" | grep -q 'SONAME *libvorpa.so.1$'
! objdump -p "$libdir/libvorpa.so.1" "$(command -v vorpa-demo)" | grep -Eq 'R(UN)?PATH' ||
  { echo "an rpath in an installed file" >&2; exit 1; }
# /lib and /usr/lib are one directory on a merged-/usr system.
loaded=$(ldd "$(command -v vorpa-demo)" | sed -n 's/^\s*libvorpa\.so\.1 => \(\S*\) .*/\1/p')
[[ -n "$loaded" && "$(readlink -f "$loaded")" == "$(readlink -f "$libdir/libvorpa.so.1")" ]] ||
  { echo "vorpa-demo loads '$loaded', not the installed libvorpa.so.1" >&2; exit 1; }
dpkg-query -W -f='${Depends}\n' vorpa-demo | grep -q 'libvorpa1 (>= 1.0.0)' ||
  { echo "vorpa-demo does not depend on libvorpa1 (>= 1.0.0)" >&2; exit 1; }

step "debian: hosts built against the system installation"
cp -r tests/consumer "$work/consumer"
cmake -S "$work/consumer" -B "$work/consumer-cmake" -G Ninja \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
"$work/consumer-cmake/consumer"
# shellcheck disable=SC2046  # the flags are meant to split
g++ -std=c++11 -Wall -Wextra -Wpedantic -Werror "$work/consumer/consumer.cc" \
  $(pkg-config --cflags --libs vorpa) -o "$work/consumer-pkg-config"
"$work/consumer-pkg-config"
cp -r tests/consumer-watch "$work/consumer-watch"
cmake -S "$work/consumer-watch" -B "$work/consumer-watch-cmake" -G Ninja \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$work/consumer-watch-cmake" >/dev/null
"$work/consumer-watch-cmake/watch_consumer"

step "debian: the installed vorpa-demo on a generated set"
TMPDIR="$work" vorpa-demo --plain --files 20 --mib 4 --large-mib 1 --max-rate 0 \
  >"$work/demo.out" 2>"$work/demo.err" ||
  { cat "$work/demo.err" >&2; echo "the installed vorpa-demo failed" >&2; exit 1; }
grep -q 'summary: .* phases, complete, 0 errors' "$work/demo.out" ||
  { cat "$work/demo.out" >&2; echo "no complete summary" >&2; exit 1; }
dpkg-deb -c "${debs[2]}" | grep -q ' ./usr/share/man/man1/vorpa-demo.1.gz$' ||
  { echo "no manual page in the vorpa-demo package" >&2; exit 1; }
echo "vorpa-demo $(command -v vorpa-demo): complete, 0 errors"
