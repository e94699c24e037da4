# SPDX-License-Identifier: MIT
# Sourced, after .ci/lib.sh and from the checkout's top directory, by the
# scripts that run something on a fresh Debian 12 (bookworm, minbase) made
# with debootstrap from the mirror apt uses here: what they share.
#
# The base system is made once and kept outside the checkout, in
# $VORPA_CI_CACHE (default ~/.cache/vorpa-ci), as bookworm-minbase.tar.gz,
# so that a rerun, from this clone or another, unpacks it in seconds;
# every chroot starts from it unchanged.  The .debs apt downloads in a
# chroot are kept there too, in archives/, when the chroot goes and however
# the script ended, and handed to the next chroot's apt, which still
# resolves every dependency itself and fetches what changed.  Each long
# step is bounded in time; Ctrl-C and TERM stop it at once; the mounts and
# the chroot go however the script ends.
#
# chroot_begin NAME unpacks (or first makes) the base in a tmpfs at
# build/debian-chroot/NAME, with /proc mounted and nothing else, and sets
# $root to it and in_root to the command prefix that runs in it.
# shellcheck shell=bash

suite=bookworm
chroot_cache=$PWD/build/debian-chroot
kept_cache=${VORPA_CI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorpa-ci}
base=$kept_cache/$suite-minbase.tar.gz
archives=$kept_cache/archives
root=

# debian_mirror: the first Debian mirror of apt's sources (deb822 or
# one-line) that serves the suite.  The machine may reach no other, so
# there is no default: without one it fails and says so.
debian_mirror() {
  local file deb822=() one_line=() found=
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] && deb822+=("$file")
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] && one_line+=("$file")
  done
  # deb822: a stanza is a record; the first URI of one of Types deb whose
  # Suites name the suite.
  ((${#deb822[@]} == 0)) || found=$(awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
    { deb = 0; uri = ""; wanted = 0
      for (i = 1; i <= NF; i++) {
        n = split($i, word, /[ \t]+/)
        if (word[1] == "Types:") for (j = 2; j <= n; j++) if (word[j] == "deb") deb = 1
        if (word[1] == "URIs:") uri = word[2]
        if (word[1] == "Suites:") for (j = 2; j <= n; j++) if (word[j] == suite) wanted = 1
      }
      if (deb && wanted && uri != "") { print uri; exit } }' "${deb822[@]}")
  [[ -n $found ]] || ((${#one_line[@]} == 0)) || found=$(sed -E 's/\[[^]]*\] *//' "${one_line[@]}" |
    awk -v suite="$suite" '$1 == "deb" && $3 == suite && !found { print $2; found = 1 }')
  if [[ -z $found ]]; then
    echo "no Debian mirror for $suite in apt's sources (/etc/apt/sources.list," \
      "/etc/apt/sources.list.d/): debootstrap takes its packages from the one this machine reaches" >&2
    return 1
  fi
  echo "$found"
}

# release: keeps the chroot's new .debs, unmounts whatever is mounted
# inside it, innermost first, then the chroot's own tmpfs, and removes what
# is left without crossing into another file system.
release() {
  [[ -n $root && -d $root ]] || return 0
  local mount began=$SECONDS
  archives_keep
  while read -r mount; do
    umount -l "$mount" || true
  done < <(findmnt -rn -o TARGET | awk -v root="$root" '$0 == root || index($0, root "/") == 1' | sort -r)
  rm -rf --one-file-system "$root"
  echo "the chroot $root removed: $((SECONDS - began))s"
}

# bounded SECONDS COMMAND...: runs COMMAND, killed after SECONDS.  It runs
# in the background for a signal to the script to stop it at once, rather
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
trap release EXIT
trap 'stop 130' INT
trap 'stop 143' TERM HUP

# logged SECONDS LOG WHAT COMMAND...: runs COMMAND bounded, its output
# appended to LOG; on failure shows the end of LOG (or runs
# "${show_failure[@]}" LOG when the caller set it) and ends the script,
# else prints the seconds WHAT took.
show_failure=()
logged() {
  local seconds=$1 log=$2 what=$3 began=$SECONDS status=0
  shift 3
  bounded "$seconds" "$@" >>"$log" 2>&1 || status=$?
  if ((status != 0)); then
    if ((${#show_failure[@]})); then
      "${show_failure[@]}" "$log" >&2
    else
      tail -n 40 "$log" >&2
    fi
    if ((status == 124 || status == 137)); then
      echo "$what: not done after ${seconds}s; the whole log: $log" >&2
    else
      echo "$what failed with status $status after $((SECONDS - began))s; the whole log: $log" >&2
    fi
    exit 1
  fi
  echo "$what: $((SECONDS - began))s"
}

# chroot_begin NAME: a fresh chroot on a tmpfs at build/debian-chroot/NAME.
# The first run makes the base; scripts that start together wait for the
# one that makes it.
chroot_begin() {
  bash .ci/install-missing debootstrap debian-archive-keyring
  root=$chroot_cache/$1
  in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
  release
  mkdir -p "$chroot_cache" "$kept_cache" "$root"
  # The chroot lives in memory: the whole of it goes with one unmount,
  # where removing its files from the disk took minutes under load.
  mount -t tmpfs -o size=16g,mode=0755 "vorpa-$1" "$root"
  local lock mirror
  exec {lock}>"$kept_cache/base.lock"
  flock -w 1200 "$lock" || { echo "another run has held $kept_cache/base.lock for 20 minutes" >&2; exit 1; }
  if [[ ! -f $base ]]; then
    mirror=$(debian_mirror) || exit 1
    step "debian chroot: debootstrap --variant=minbase $suite from $mirror, kept for the next run"
    : >"$chroot_cache/debootstrap.log"
    logged 900 "$chroot_cache/debootstrap.log" debootstrap \
      debootstrap --variant=minbase "$suite" "$root" "$mirror"
    "${in_root[@]}" apt-get clean
    tar -C "$root" --numeric-owner -czf "$base.part" . && mv "$base.part" "$base"
  else
    step "debian chroot: the $suite base from $base"
    tar -C "$root" --numeric-owner -xzf "$base"
  fi
  exec {lock}>&-
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
}

# archives_give: the kept .debs into the chroot's apt cache.
archives_give() {
  [[ -d $archives ]] || return 0
  find "$archives" -maxdepth 1 -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
}

# archives_keep: the .debs the chroot's apt has that are not kept yet, each
# moved into place whole, so that a run stopped midway or another script
# keeping its own leaves no partial file.  apt keeps a download in
# partial/ until it is whole and checked.
archives_keep() {
  local deb name
  [[ -d $root/var/cache/apt/archives ]] || return 0
  mkdir -p "$archives"
  for deb in "$root"/var/cache/apt/archives/*.deb; do
    [[ -f $deb ]] || continue
    name=${deb##*/}
    [[ -f $archives/$name ]] && continue
    cp "$deb" "$archives/.$name.$$" && mv "$archives/.$name.$$" "$archives/$name"
  done
}
