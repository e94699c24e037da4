#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vorpa-demo under faults, where it must not report what it cannot stand
# behind: a file changed, truncated or grown while it is read, or rewritten
# between hash and verify within one timestamp tick; a full disk under the
# manifest; a manifest inside its own tree; stdin, stdout and stderr closed,
# stdout a pipe closed early or a full device; a process limit; SIGQUIT and
# SIGTSTP/SIGCONT on a terminal; Ctrl-C mid-hash; a tree deeper than any
# path can name; /proc.  One row of the table at the end for each case; besides
# its own checks every case gets the same ones (check_run): its exit status,
# $TMPDIR as it was, the manifest against sha256sum and against every entry
# of the tree, the cursor shown at the end on a terminal.  Each case runs in
# a subshell, bounded in time, and unmounts what it mounted even when it
# fails; the script fails at the end if any case failed.  A case that
# cannot be made here says why and is skipped.  Arguments choose
# cases by name, e.g. `bash .ci/faults.sh growing proc`; none: all.  Needs
# root with the right to mount tmpfs and loop devices, and runs the demo of
# the default tree.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

demo=$checked_tree/demo/vorpa-demo
built "$demo"
bash .ci/install-missing jq python3 coreutils util-linux e2fsprogs procps
# The probe's checks walk and hash whole trees: bounded too.
probe=(timeout -k 5 120 python3 "$PWD/.ci/demo_probe.py")
work=$PWD/build/faults

((EUID == 0)) || { echo "faults: run as root: the cases mount file systems and change users" >&2; exit 1; }
# What a run killed midway left mounted, deepest first, then all it left.
findmnt -rn -o TARGET | { grep "^$work/" || true; } | sort -r | xargs -r -n 1 umount -l
rm -rf "$work"
mkdir -p "$work/guard"
truncate -s 4M "$work/guard.img"
{ mount -t tmpfs -o size=64k tmpfs "$work/guard" && umount "$work/guard"; } ||
  { echo "faults: cannot mount a tmpfs here: run as root with CAP_SYS_ADMIN" >&2; exit 1; }
{ mkfs.ext4 -q -F "$work/guard.img" && mount -o loop "$work/guard.img" "$work/guard" &&
  umount "$work/guard"; } >/dev/null 2>&1 ||
  { echo "faults: cannot mount an ext4 image on a loop device here (no /dev/loop*?)" >&2; exit 1; }
rm -rf "$work/guard" "$work/guard.img"

# As root, chmod 000 keeps nobody out: a run that must meet unreadable
# files drops the capabilities that override file modes.
# shellcheck disable=SC2054  # the commas belong to the option
without_dac=(setpriv --bounding-set=-dac_override,-dac_read_search)
"${without_dac[@]}" true || { echo "faults: setpriv cannot drop capabilities here" >&2; exit 1; }
# A user id that no process runs as: root is exempt from RLIMIT_NPROC, and
# the limit counts every thread of the real user id, so only the demo's may.
limited_uid=64123
! pgrep -U "$limited_uid" >/dev/null ||
  { echo "faults: processes of uid $limited_uid run: a process limit would count them" >&2; exit 1; }
as_limited_user=(setpriv --reuid="$limited_uid" --regid="$limited_uid" --clear-groups)

# --- What a case shares with its checks.  run_case sets, per case:
# name, dir (its own), tree, tmp (its empty $TMPDIR), out, err, manifest;
# summary: the --json summary's file, if the run wrote one; pty_log: what a
# terminal run wrote; status: the exit status; pid: the demo's own.
# keep_manifest=0 where no manifest is kept; verify_mode; failure_args.

problem() {
  echo "faults: $name: $*" >&2
  problems=$((problems + 1))
}
fail() {
  problem "$@"
  exit 1
}
# skip REASON: the case cannot run here; it says why and counts as skipped.
skipped_status=77
skip() {
  echo "faults: $name: skipped: $*" >&2
  exit "$skipped_status"
}

expect_failure() { failure_args+=(--failed "$1=$2"); }

# start COMMAND...: runs it in the background, bounded, with the case's
# TMPDIR and output files; runner is the pid of timeout, pid the demo's.
start() {
  pid=""
  [[ " $* " == *" --json "* && $out == "$dir"/* ]] && summary=$out
  TMPDIR=$tmp "${limit[@]}" "$@" >"$out" 2>"$err" &
  runner=$!
  local child
  for _ in $(seq 300); do
    for child in $(pgrep -P "$runner"); do
      [[ $(readlink "/proc/$child/exe" 2>/dev/null) == "$demo" ]] && { pid=$child; return 0; }
    done
    kill -0 "$runner" 2>/dev/null || return 0  # ended already: nothing to watch
    sleep 0.01
  done
  fail "harness: the demo did not start"
}
finish() {
  status=0
  wait "$runner" || status=$?
}
run_to_end() {
  start "$@"
  finish
}

# holds_open PID FILE: PID has FILE open.
holds_open() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == "$2" ]] && return 0
  done
  return 1
}

# wait_for_read FILE LOW HIGH: until the --plain progress shows the hash
# phase at LOW% to HIGH% while the demo has FILE open: a fault made then
# happens during the read of FILE.
wait_for_read() {
  local percent
  for _ in $(seq 600); do
    percent=$(sed -nE 's/^ *[0-9.]+s +hash +running +([0-9]+)%.*/\1/p' "$err" | tail -n 1)
    if [[ -n $percent ]] && ((percent >= $2 && percent <= $3)) && holds_open "$pid" "$1"; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "harness: the demo ended before it read $1 at $2-$3%"
    sleep 0.05
  done
  fail "harness: the demo never read $1 at $2-$3%"
}

# overwrite FILE BLOCK: 64 KiB of new bytes at 64 KiB block BLOCK, in place.
overwrite() { dd if=/dev/urandom of="$1" bs=64K count=1 seek="$2" conv=notrunc status=none; }

# pty_job STEP... -- COMMAND...: on an 80-column pseudo-terminal, as a
# shell's foreground job (see demo_probe.py pty-job for the steps).
pty_job() {
  pty_log=$dir/pty.log
  err=$pty_log
  status=0
  TMPDIR=$tmp "${probe[@]}" pty-job 80 "$pty_log" "$dir/pty.json" 60 "$@" || status=$?
}
live_hash='wait:hash +\[[#.]+\] +[0-9]+%'

# next_second: sleeps until just after the clock's next whole second.
next_second() {
  sleep "$(awk -v now="$EPOCHREALTIME" 'BEGIN { printf "%.3f", 1.02 - (now - int(now)) }')"
}

# check_run: what every case must show, whatever else its row checks.
check_run() {
  [[ ",$expect_status," == *",$status,"* ]] ||
    problem "exited with $status, not $expect_status"$'\n'"$(tail -n 12 "$err" | cat -v)"
  [[ -z $(ls -A "$tmp") ]] || problem "left in \$TMPDIR: $(ls -A "$tmp" | head -n 5 | tr '\n' ' ')"
  if ((keep_manifest)); then
    local summary_args=()
    [[ -z $summary ]] || summary_args=(--summary "$summary")
    if [[ ! -f $manifest ]]; then
      problem "no manifest at $manifest"
    elif ! "${probe[@]}" manifest "$tree" "$manifest" --verify "$verify_mode" "${summary_args[@]}" \
      "${failure_args[@]}"; then
      problem "the manifest does not match the tree"
    fi
    ! grep -q 'could not be written' "$err" || problem "says the manifest could not be written, yet it was"
  fi
  if [[ -n $pty_log ]]; then
    grep -q $'\e\\[?25l' "$pty_log" || problem "harness: the terminal saw no cursor hidden: no live view"
    [[ $("${probe[@]}" cursor "$pty_log") != hidden ]] || problem "the cursor is hidden at the end"
  fi
}

# cleanup: on the case's way out, however it ends: its helpers and its demo
# stopped, what it mounted unmounted (a loop device goes with its mount),
# what it made outside $work removed.
cleanup() {
  local process i
  for process in "${helpers[@]}" "$pid"; do
    [[ -z $process ]] || kill -KILL "$process" 2>/dev/null || true
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  for ((i = 0; i < ${#removals[@]}; i++)); do
    rm -rf --one-file-system "${removals[i]}"
  done
}

# --- Trees.

# big_tree: big (8 MiB, read first with --jobs 1), two small files, a link.
big_tree() {
  head -c 8M /dev/urandom >"$tree/big"
  head -c 1000 /dev/urandom >"$tree/small"
  mkdir "$tree/sub"
  head -c 70K /dev/urandom >"$tree/sub/inner"
  ln -s big "$tree/link"
  original=$(sha256sum <"$tree/big" | cut -d ' ' -f 1)
}

small_tree() {
  printf 'one\n' >"$tree/one"
  head -c 300K /dev/urandom >"$tree/two"
  mkdir "$tree/sub"
  printf 'three\n' >"$tree/sub/three"
  ln -s one "$tree/link"
}

# coarse_tree: the tree on an ext4 of 128-byte inodes, whose times have
# whole seconds: a rewrite within a second leaves a file's stamp as it was.
coarse_tree() {
  truncate -s 32M "$dir/ext4.img"
  mkfs.ext4 -q -F -I 128 "$dir/ext4.img" 2>"$dir/mkfs.err"
  mkdir "$dir/mnt"
  mount -o loop "$dir/ext4.img" "$dir/mnt"
  mounts+=("$dir/mnt")
  tree=$dir/mnt/tree
  mkdir "$tree"
  head -c 6M /dev/urandom >"$tree/b-slow"
  [[ $(stat -c %y "$tree/b-slow") == *.000000000\ * ]] || fail "harness: the ext4 keeps times finer than seconds"
}

# full_tmpfs: a good manifest of the tree on a small tmpfs, then a file
# more in the tree (a new manifest would differ), then the tmpfs filled.
full_tmpfs() {
  small_tree
  mkdir "$dir/disk"
  mount -t tmpfs -o size=256k tmpfs "$dir/disk"
  mounts+=("$dir/disk")
  manifest=$dir/disk/manifest.json
  TMPDIR=$tmp "${limit[@]}" "$demo" --plain --max-rate 0 --manifest "$manifest" "$tree" \
    >"$dir/first.out" 2>"$dir/first.err" || fail "harness: the run that makes the good manifest failed"
  cp "$manifest" "$dir/good.json"
  head -c 5000 /dev/urandom >"$tree/added-since"
  dd if=/dev/zero of="$dir/disk/filler" bs=4k status=none 2>/dev/null || true
  (($(stat -f -c %a "$dir/disk") == 0)) || fail "harness: the tmpfs still has room"
  ! { printf x >"$dir/disk/probe"; } 2>/dev/null || fail "harness: a byte still fits on the tmpfs"
  rm -f "$dir/disk/probe"
}

# unreadable_first: four unreadable files that --jobs 4 meets first, then
# four large ones to be mid-hash in.
unreadable_first() {
  local i
  for i in 1 2 3 4; do
    printf 'secret %d\n' "$i" >"$tree/a-unreadable-$i"
    chmod 000 "$tree/a-unreadable-$i"
    head -c 4M /dev/urandom >"$tree/b-large-$i"
  done
}

# as_user_reach DIR: the limited user can enter DIR, path and all.
as_user_reach() { "${as_limited_user[@]}" test -x "$1"; }

# user_tree: files for eight workers, and what the demo reads, writes and
# runs from, in a directory the limited user can enter: the case's own, or
# one made in /tmp when the checkout lies under a directory closed to other
# users (as mktemp -d makes it).  The demo and the libraries it loads from
# the build tree are copied there byte for byte, for that user cannot run
# them where they were built; the loader finds the copies through
# LD_LIBRARY_PATH, which it searches before the build tree's RUNPATH.
user_tree() {
  local place=$dir/user
  if ! as_user_reach "$dir"; then
    place=$(mktemp -d /tmp/vorpa-faults-"$name".XXXXXX)
    removals+=("$place")
    chmod 0755 "$place"
    as_user_reach "$place" ||
      skip "uid $limited_uid can enter neither $work nor $place for the demo and its tree"
  fi
  tree=$place/tree tmp=$place/tmp manifest=$place/manifest.json
  mkdir -p "$tree" "$tmp" "$place/bin"
  small_tree
  local i
  for i in $(seq 12); do head -c 100K /dev/urandom >"$tree/file-$i"; done
  copy_demo "$place/bin"
  chown -R "$limited_uid:$limited_uid" "$place" "$dir"
}

# copy_demo DIR: the demo and the libraries it loads from this checkout into
# DIR, then demo is the copy and demo_env what it runs with.  As the
# limited user the loader must take each of those libraries from DIR.
copy_demo() {
  local bin=$1 built=$demo line library path loaded status=0
  while read -r line; do
    read -r library _ path _ <<<"$line"
    [[ $path == "$PWD"/* ]] || continue
    cp -L "$path" "$bin/$library"
  done < <(ldd "$built")
  cp "$built" "$bin/"
  demo=$bin/${built##*/}
  demo_env=(env LD_LIBRARY_PATH="$bin")
  loaded=$("${as_limited_user[@]}" "${demo_env[@]}" LD_TRACE_LOADED_OBJECTS=1 "$demo" 2>&1) || status=$?
  ! grep -q 'not found' <<<"$loaded" || fail "harness: as uid $limited_uid: $(grep 'not found' <<<"$loaded")"
  ((status == 0)) || skip "uid $limited_uid cannot run the demo from $bin: $(head -n 1 <<<"$loaded")"
  ! grep -F "=> $PWD/" <<<"$loaded" | grep -qvF "=> $bin/" ||
    fail "harness: as uid $limited_uid the demo loads from the build tree"
  grep -qF "=> $bin/" <<<"$loaded" || fail "harness: as uid $limited_uid the demo loads no library of $bin"
}

deep_tree() { "${probe[@]}" deep-tree "$tree" 3000 a-directory-of-a-deep-tree 250; }

# --- How each case runs.

# A change of bytes already read, once: the read must be done again.
change_once() {
  start "$demo" --plain --json --jobs 1 --max-rate 2 --manifest "$manifest" "$tree"
  wait_for_read "$tree/big" 5 60
  overwrite "$tree/big" 0
  holds_open "$pid" "$tree/big" || fail "harness: the read of big ended before it changed"
  finish
}

change_always() {
  start "$demo" --plain --json --jobs 1 --max-rate 2 --manifest "$manifest" "$tree"
  wait_for_read "$tree/big" 5 60
  (for _ in $(seq 600); do
    overwrite "$tree/big" $((RANDOM % 128))
    sleep 0.1
  done) &
  helpers+=($!)
  finish
  expect_failure big "file changed as we read it"
}

# Truncated below the part already read (over 20% of 8 MiB is read).
truncate_once() {
  start "$demo" --plain --json --jobs 1 --max-rate 2 --manifest "$manifest" "$tree"
  wait_for_read "$tree/big" 20 70
  truncate -s 1M "$tree/big"
  finish
}

# A writer appends 5 MiB/s to a file read at 2 MiB/s, for 40 s at most:
# the run must end while it still writes.  Two reads that each stop at the
# size at open plus one read take some 20 s here.
grow_faster() {
  limit=(timeout -k 5 40)
  start "$demo" --plain --json --jobs 1 --max-rate 2 --manifest "$manifest" "$tree"
  wait_for_read "$tree/big" 5 60
  (for _ in $(seq 800); do
    head -c 256K /dev/urandom >>"$tree/big"
    sleep 0.05
  done) &
  helpers+=($!)
  finish
  kill -0 "${helpers[-1]}" 2>/dev/null || problem "did not end before the writer stopped"
  kill "${helpers[-1]}" 2>/dev/null || true
  expect_failure big "file changed as we read it"
}

# a-first is made at the start of a second and hashed first; once the demo
# reads b-slow it is rewritten in place with other bytes of its size, in
# that same second, so that its stamp does not move.  A try whose rewrite
# slipped into the next second is made again.
rewrite_after_hash() {
  local before after
  for _ in 1 2 3; do
    next_second
    head -c 64K /dev/urandom >"$tree/a-first"
    start "$demo" --plain --json --jobs 1 --max-rate 2 --manifest "$manifest" "$tree"
    until holds_open "$pid" "$tree/b-slow"; do
      kill -0 "$pid" 2>/dev/null || fail "harness: the demo ended before it read b-slow"
      sleep 0.01
    done
    ! holds_open "$pid" "$tree/a-first" || fail "harness: a-first is still being read"
    before=$(stat -c '%d %i %s %Y %Z' "$tree/a-first")
    overwrite "$tree/a-first" 0
    after=$(stat -c '%d %i %s %Y %Z' "$tree/a-first")
    if [[ $before == "$after" ]]; then
      finish
      expect_failure a-first "changed after hashing"
      return 0
    fi
    echo "harness: the rewrite fell into the next second; once more" >&2
    kill "$pid"
    finish
    rm -rf "${tmp:?}"/* "$manifest"
  done
  fail "harness: could not rewrite a-first within the second it was hashed in"
}

by_stamps() {
  verify_mode=stamps
  run_to_end "$demo" --plain --json --max-rate 0 --verify-by-stamps --manifest "$manifest" "$tree"
}

# The manifest of an earlier run is in the tree, and named from the
# current directory while the tree is named absolute: the demo must know
# the file itself, not its spelling.
manifest_inside() {
  printf '{}\n' >"$tree/manifest.json"
  manifest=$tree/manifest.json
  run_to_end env -C "$dir" "$demo" --plain --json --max-rate 0 --manifest tree/manifest.json "$tree"
}

onto_full_disk() {
  keep_manifest=0
  run_to_end "$demo" --plain --json --max-rate 0 --manifest "$manifest" "$tree"
}

# 8 MiB at 4 MiB/s: a progress line or two with 0, 1 and 2 closed.
streams_closed() {
  # shellcheck disable=SC2016  # for the inner shell
  run_to_end bash -c 'exec "$@" <&- >&- 2>&-' closed "$demo" --plain --jobs 1 --max-rate 4 \
    --manifest "$manifest" "$tree"
}

# The generated data set, its summary far larger than a pipe holds: head
# has left by the time the demo writes the rest.  Its SIGPIPE is the
# default one whatever the caller ignores.
into_head() {
  keep_manifest=0
  local set=(--json --files 200 --mib 8 --large-mib 0.001 --max-rate 0) bytes
  mkdir "$dir/tmp-whole"
  bytes=$(TMPDIR=$dir/tmp-whole "${limit[@]}" "$demo" "${set[@]}" 2>/dev/null | wc -c)
  ((bytes > 4 * 65536)) || fail "harness: a summary of $bytes bytes would fit in the pipe"
  set +o pipefail
  TMPDIR=$tmp "${limit[@]}" env --default-signal=PIPE "$demo" "${set[@]}" 2>"$err" | head -n 1 >"$out"
  status=${PIPESTATUS[0]}
  set -o pipefail
}

into_dev_full() {
  out=/dev/full
  run_to_end "$demo" --plain --json --max-rate 0 --manifest "$manifest" "$tree"
}

# nproc_run LIMIT: as the limited user, at most LIMIT threads of its own.
nproc_run() {
  local as_user=("${as_limited_user[@]}" prlimit --nproc="$1")
  ! "${as_user[@]}" python3 -c 'import sys, threading, time
for _ in range(int(sys.argv[1])): threading.Thread(target=time.sleep, args=(1,)).start()' "$1" \
    2>/dev/null || fail "harness: $1 threads more start under --nproc=$1"
  run_to_end "${as_user[@]}" "${demo_env[@]}" "$demo" --plain --json --jobs 8 --max-rate 0 \
    --manifest "$manifest" "$tree"
  ((status == 0)) || keep_manifest=0
}
nproc_1() { nproc_run 1; }
nproc_3() { nproc_run 3; }

quit_on_pty() {
  keep_manifest=0
  pty_job "$live_hash" signal:QUIT -- "$demo" --files 40 --mib 16 --large-mib 2 --max-rate 8
}

stop_on_pty() {
  pty_job "$live_hash" signal:TSTP stopped sleep:0.5 signal:CONT -- \
    "$demo" --jobs 1 --max-rate 2 --manifest "$manifest" "$tree"
}

interrupt_jobs_4() {
  keep_manifest=0
  start "${without_dac[@]}" "$demo" --plain --json --jobs 4 --max-rate 2 "$tree"
  wait_for_read "$tree/b-large-1" 5 60
  kill -INT "$pid"
  finish
}

plain_run() { run_to_end "$demo" --plain --json --max-rate 0 --manifest "$manifest" "$tree"; }

proc_root() {
  keep_manifest=0
  tree=/proc
  limit=(timeout -k 5 30)
  local began=$EPOCHREALTIME
  run_to_end "$demo" --plain --json --manifest "$manifest" /proc
  seconds=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
}

# --- Checks of one case, beyond check_run's.

new_content_hashed() {
  [[ $(jq -r '.files[] | select(.path == "big") | .sha256' "$manifest" 2>/dev/null) != "$original" ]] ||
    problem "big has the digest of its content before the change"
}

previous_manifest_kept() {
  cmp -s "$dir/good.json" "$manifest" || problem "the previous manifest is not as it was"
  local left
  left=$(ls -A "$dir/disk" | LC_ALL=C sort | tr '\n' ' ')
  [[ $left == "filler manifest.json " ]] || problem "on the full disk: $left"
  grep -q 'could not be written' "$err" || problem "stderr does not say the manifest could not be written"
}

no_progress_in_manifest() {
  ! grep -Eaq '^ *[0-9.]+s +(scan|hash|verify|manifest) ' "$manifest" ||
    problem "progress lines in the manifest: $(grep -Eac '^ *[0-9.]+s ' "$manifest")"
}

write_error() { grep -q 'write error' "$err" || problem "no \"write error\" on stderr: $(head -c 300 "$err")"; }

# Exit 1 must say what could not be had, not only the system's words for it.
clear_error() {
  ! grep -Eq 'terminate called|Aborted|core dumped' "$err" || problem "aborted: $(head -n 3 "$err")"
  ((status != 1)) || grep -Eiq '^vorpa-demo: .*(thread|worker|process)' "$err" ||
    problem "exit 1 without saying that a thread could not start: $(grep -v checksumming "$err" | head -n 2)"
}

shown_while_stopped() {
  [[ $(jq -r .stopped "$dir/pty.json") == true ]] || problem "SIGTSTP did not stop it"
  local cursor
  cursor=$(jq -r .cursor_while_stopped "$dir/pty.json")
  [[ $cursor == shown ]] || problem "while stopped the cursor was left $cursor"
}

aborted_with_failures() {
  jq -e . "$out" >/dev/null 2>&1 || { problem "the summary is not JSON: $(head -c 200 "$out")"; return 0; }
  jq -e '.aborted' "$out" >/dev/null || problem "the summary does not say aborted"
  local running i
  running=$(jq -r '[.phases[] | select(.status_name == "running") | .name] | join(" ")' "$out")
  [[ -z $running ]] || problem "phases left running: $running"
  for i in 1 2 3 4; do
    jq -e --arg path "a-unreadable-$i" 'any(.failures[]; .path == $path and (.reason | length > 0))' \
      "$out" >/dev/null || problem "the failure of a-unreadable-$i is lost"
  done
}

one_pseudo_skip() {
  awk -v s="$seconds" 'BEGIN { exit !(s <= 5) }' || problem "took ${seconds}s"
  jq -e '.files == [] and .failures == [] and (.skipped | length) == 1 and
    .skipped[0].kind == "pseudo file system"' "$manifest" >/dev/null 2>&1 ||
    problem "the manifest: $(jq -c '{files: (.files | length), failures: (.failures | length),
      skipped: (.skipped | length), kinds: ([.skipped[].kind] | unique)}' "$manifest" 2>&1 | head -c 300)"
  jq -e '.skipped.count == 1 and .skipped.entries[0].kind == "pseudo file system"' "$out" \
    >/dev/null 2>&1 || problem "the summary does not skip /proc as one pseudo file system"
}

# run_case NAME SETUP HOW STATUS EXTRA: one row of the table.
run_case() {
  name=$1 expect_status=$4
  dir=$work/$name tree=$dir/tree tmp=$dir/tmp out=$dir/out err=$dir/err manifest=$dir/manifest.json
  summary="" pty_log="" status="" pid="" runner="" verify_mode=content keep_manifest=1 problems=0
  failure_args=() helpers=() mounts=() removals=() demo_env=() limit=(timeout -k 5 60)
  mkdir -p "$tree" "$tmp"
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  [[ $2 == - ]] || "$2"
  "$3"
  check_run
  [[ $5 == - ]] || "$5"
  ((problems == 0)) && echo "faults: $name: ok"
}

# The cases.  setup: a function that makes the tree (- for none); how: a
# function that runs the demo and makes the fault; status: the exit status
# (a,b: either); extra: checks beyond check_run's (- for none).
cases=(
  # name            setup            how                 status  extra
  "changed-once      big_tree         change_once         0       new_content_hashed"
  "changed-always    big_tree         change_always       1       -"
  "truncated         big_tree         truncate_once       0       -"
  "growing           big_tree         grow_faster         1       -"
  "rewritten-in-tick coarse_tree      rewrite_after_hash  1       -"
  "verify-by-stamps  small_tree       by_stamps           0       -"
  "manifest-in-tree  small_tree       manifest_inside     0       -"
  "full-disk         full_tmpfs       onto_full_disk      1       previous_manifest_kept"
  "closed-streams    big_tree         streams_closed      0       no_progress_in_manifest"
  "head-1            -                into_head           141     -"
  "dev-full          small_tree       into_dev_full       1       write_error"
  "nproc-1           user_tree        nproc_1             0,1     clear_error"
  "nproc-3           user_tree        nproc_3             0,1     clear_error"
  "sigquit           -                quit_on_pty         131     -"
  "sigtstp           big_tree         stop_on_pty         0       shown_while_stopped"
  "ctrl-c            unreadable_first interrupt_jobs_4    130     aborted_with_failures"
  "deep              deep_tree        plain_run           0       -"
  "proc              -                proc_root           0       one_pseudo_skip"
)

only=("$@")
names=" $(printf '%s\n' "${cases[@]}" | awk '{ print $1 }' | tr '\n' ' ') "
for wanted in "${only[@]}"; do
  [[ $names == *" $wanted "* ]] || { echo "faults: no case $wanted; the cases:$names" >&2; exit 2; }
done
failed_cases=() skipped_cases=()
for row in "${cases[@]}"; do
  read -r case_name setup how expected extra <<<"$row"
  ((${#only[@]} == 0)) || [[ " ${only[*]} " == *" $case_name "* ]] || continue
  step "faults: $case_name"
  set +e
  (
    set -e
    run_case "$case_name" "$setup" "$how" "$expected" "$extra"
  )
  case_status=$?
  set -e
  if ((case_status == skipped_status)); then
    skipped_cases+=("$case_name")
  elif ((case_status != 0)); then
    failed_cases+=("$case_name")
  fi
done

if ((${#failed_cases[@]})); then
  printf 'faults: %d cases failed:\n' "${#failed_cases[@]}" >&2
  printf '  %s\n' "${failed_cases[@]}" >&2
  exit 1
fi
((${#skipped_cases[@]} == 0)) || printf 'faults: skipped, each for the reason it gave: %s\n' "${skipped_cases[*]}"
step "faults: every case passed"
