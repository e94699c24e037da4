#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks for vorpa-demo (demo/): CMake skips it without its packages; a
# plain run and a JSON run end with every phase finished and complete; the
# command line's exit statuses and the manifest's place; SIGINT, SIGTERM and
# SIGHUP abort it cleanly, even while a read would block; a hostile tree
# (control bytes and invalid UTF-8 in names, special files, an unreadable
# file, a file that grows, a file swapped for a FIFO) ends in bounded time
# with every entry accounted for and no byte of a name written raw; digests
# match sha256sum; --jobs does not change the manifest; the live view fits
# 40 and 80 columns with one write per frame; ThreadSanitizer and valgrind.
# Runs the demo of the default and tsan trees.  Each
# check runs on its own, and the script fails at the end if any failed;
# arguments choose the checks by function name (see the end).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

demo=$checked_tree/demo/vorpa-demo
tsan_demo=$PWD/build/tsan/demo/vorpa-demo
built "$demo"
[[ -x $tsan_demo ]] || { echo "no $tsan_demo: run .ci/run tsan first" >&2; exit 1; }
bash .ci/install-missing jq python3 strace valgrind bsdutils util-linux
probe=(python3 "$PWD/.ci/demo_probe.py")

fail() {
  echo "demo check failed: $*" >&2
  exit 1
}

# Each run gets its own TMPDIR, so that the removal of the data set shows.
work="$PWD/build/demo-checks"
rm -rf "$work"
mkdir -p "$work"
small=(--files 60 --mib 24 --large-mib 2)
# No run may take longer than this, valgrind included.
limit=(timeout -k 5 60)

# As root, chmod 000 keeps nobody out: the hostile runs drop the capabilities
# that override file modes.
without_dac=()
if ((EUID == 0)); then
  # shellcheck disable=SC2054  # the commas belong to the option
  without_dac=(setpriv --bounding-set=-dac_override,-dac_read_search)
  "${without_dac[@]}" true || { echo "setpriv cannot drop capabilities here" >&2; exit 1; }
fi

# run NAME EXPECTED_STATUS COMMAND...: stdout, stderr in $work/NAME.{out,err}.
run() {
  local name="$1" expected="$2" status=0
  shift 2
  mkdir -p "$work/$name.tmp"
  TMPDIR="$work/$name.tmp" "${limit[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if ((status != expected)); then
    tail -n 20 "$work/$name.err" | cat -v >&2
    fail "$name exited with $status, not $expected"
  fi
  [[ -z "$(ls -A "$work/$name.tmp")" ]] || fail "$name left its data set behind"
}

# wait_for_hash LOG PID: until the plain log LOG of the demo PID shows the
# hash phase running.
wait_for_hash() {
  for _ in $(seq 300); do
    grep -Eq '^ *[0-9.]+s +hash +running' "$1" && return 0
    kill -0 "$2" 2>/dev/null || { tail -n 5 "$1" | cat -v >&2; fail "$1: the demo ended before hash ran"; }
    sleep 0.1
  done
  fail "$1: hash never ran"
}

# no_raw_bytes FILE...: no control byte but the newline, no 0xff and no C1
# control (as UTF-8) in plain output, and no line begun by a name's newline.
raw_bytes='[\x00-\x09\x0b-\x1f\x7f\xff]|\xc2[\x80-\x9f]'
no_raw_bytes() {
  local file
  for file in "$@"; do
    ! LC_ALL=C grep -qaP "$raw_bytes" "$file" ||
      fail "$file: a raw control byte or invalid UTF-8:"$'\n'"$(LC_ALL=C grep -naP "$raw_bytes" "$file" | head -n 3 | cat -v)"
    ! grep -q '^nl-tail' "$file" || fail "$file: a newline of a name broke a line"
  done
}

# Every phase in the table finished, with its total equal to its processed
# count, and each of the four top-level phases present.
check_table() {
  local table="$1"
  awk 'NR > 1 && $1 ~ /^[0-9]+$/ {
         if ($3 != "finished") { print "not finished: " $0; bad = 1 }
         if ($4 != $5) { print "total differs from processed: " $0; bad = 1 }
         seen[$2] = 1
       }
       END {
         split("scan hash verify manifest hash-file verify-file", names, " ")
         for (i in names) if (!(names[i] in seen)) { print "missing phase " names[i]; bad = 1 }
         exit bad
       }' "$table" || fail "summary table $table"
  grep -q '^summary: [0-9]* phases, complete, 0 errors$' "$table" || fail "summary $table is not complete"
}

# interrupt_run NAME SIGNAL STATUS COMMAND...: starts the demo slowed down,
# waits until hash runs, sends SIGNAL and checks the exit status and the
# removed data set.
interrupt_run() {
  local name="$1" signal="$2" expected="$3"
  shift 3
  mkdir -p "$work/$name.tmp"
  TMPDIR="$work/$name.tmp" "${limit[@]}" "$@" --plain --files 40 --mib 16 --large-mib 2 \
    --max-rate 8 >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$! status=0
  wait_for_hash "$work/$name.err" "$pid"
  kill -"$signal" "$pid"
  wait "$pid" || status=$?
  ((status == expected)) || { tail -n 20 "$work/$name.err" | cat -v >&2; fail "$name exited with $status, not $expected"; }
  [[ -z "$(ls -A "$work/$name.tmp")" ]] || fail "$name left its data set behind"
}

# check_interrupt NAME SIGNAL STATUS COMMAND...: interrupt_run, then the
# summary table shows the aborted phases.
check_interrupt() {
  local name="$1"
  interrupt_run "$@"
  grep -Eq '^1 +hash +aborted ' "$work/$name.out" || fail "$name: summary shows no aborted hash"
  grep -Eq '^0 +scan +finished ' "$work/$name.out" || fail "$name: scan did not finish"
  grep -Eq '^3 +manifest +pending ' "$work/$name.out" || fail "$name: manifest should be pending"
  grep -q '^summary: [0-9]* phases, aborted' "$work/$name.out" || fail "$name: summary does not say aborted"
}

# make_hostile_tree DIR: names that are escape sequences, a newline, a tab,
# invalid UTF-8 and a C1 control; a FIFO, a socket, a symlink loop, a broken
# link, a link to a directory; a file nobody may read; a file for a writer to
# grow and one to swap for a FIFO, last.  The files with hostile names take
# 1 MiB each: with --large-mib 1 each gets a nested phase, so that its name
# shows in every view and in the summary.
make_hostile_tree() {
  local tree="$1" name
  mkdir -p "$tree/names"
  head -c 2M /dev/urandom >"$tree/a-big"
  for name in $'clear-\e[2J' $'title-\e]0;TITLE\a' $'red-\e[31mred\e[0m' $'nl-head\nnl-tail' \
    $'tab\tname' $'bad-\xff-utf8' $'c1-\xc2\x9b-csi' 'back\slash' $'del-\x7f'; do
    head -c 1M /dev/urandom >"$tree/names/$name"
  done
  mkdir "$tree/names/"$'dir-\e[2J'
  printf 'inside\n' >"$tree/names/"$'dir-\e[2J/file-\xfe'
  mkfifo "$tree/fifo"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$tree/socket"
  ln -s loop-b "$tree/loop-a"
  ln -s loop-a "$tree/loop-b"
  ln -s does-not-exist "$tree/broken"
  ln -s names "$tree/link-to-dir"
  printf 'secret\n' >"$tree/unreadable"
  chmod 000 "$tree/unreadable"
  head -c 64K /dev/urandom >"$tree/growing"
  head -c 1M /dev/urandom >"$tree/zz-swapped"
}
hostile_skipped=(--skipped fifo --skipped socket --skipped loop-a --skipped loop-b
  --skipped broken --skipped link-to-dir)

# hostile_run NAME OPTION...: the demo on a new hostile tree, at 8 MiB/s,
# while a writer appends to growing; zz-swapped becomes a FIFO once hash
# runs.  The unreadable file fails, so the run exits with 1.
hostile_run() {
  local name="$1"
  shift
  local dir="$work/$name"
  mkdir -p "$dir/tmp"
  make_hostile_tree "$dir/tree"
  TMPDIR="$dir/tmp" "${without_dac[@]}" "${limit[@]}" "$demo" --plain --max-rate 8 \
    --large-mib 1 --manifest "$dir/manifest.json" "$@" "$dir/tree" >"$dir/out" 2>"$dir/err" &
  local pid=$! status=0
  (for _ in $(seq 150); do
    head -c 32K /dev/urandom >>"$dir/tree/growing"
    sleep 0.05
  done) &
  local writer=$!
  wait_for_hash "$dir/err" "$pid"
  mkfifo "$dir/fifo"
  mv -f "$dir/fifo" "$dir/tree/zz-swapped"
  wait "$pid" || status=$?
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  ((status == 1)) || { tail -n 20 "$dir/err" | cat -v >&2; fail "$name exited with $status, not 1"; }
  [[ -z "$(ls -A "$dir/tmp")" ]] || fail "$name left its temporary directory behind"
  no_raw_bytes "$dir/out" "$dir/err"
  ! grep -Eq '(^|[^0-9])([2-9][0-9][0-9]|1[0-9][1-9]|1[1-9][0-9])%' "$dir/err" ||
    fail "$name: a phase passed 100%"
}

skip_without_packages() {
  cmake -S . -B build/demo-skip -G Ninja -DVORPA_BUILD_TESTS=OFF -DVORPA_BUILD_BENCH=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
    >"$work/skip.log"
  grep -q 'vorpa-demo skipped: install nlohmann-json3-dev libcli11-dev' "$work/skip.log" ||
    fail "no skip message naming the packages"
  cmake --build build/demo-skip >/dev/null
  [[ ! -e build/demo-skip/demo/vorpa-demo ]] || fail "demo built without packages"
}

plain_run() {
  run plain 0 "$demo" --plain "${small[@]}"
  check_table "$work/plain.out"
  local phase
  for phase in scan hash verify manifest; do
    grep -Eq "^ *[0-9.]+s +$phase +finished" "$work/plain.err" || fail "no finished line for $phase"
  done
  cat "$work/plain.out"
}

json_run() {
  run json 0 "$demo" --plain --json "${small[@]}"
  jq -e '
    (.aborted == false) and (.errors == 0) and (.failures == []) and (.skipped.count == 0) and
    ([.phases[].name] | index("scan") and index("hash") and index("verify") and index("manifest")) and
    ([.phases[].position] == [range(.phases | length)]) and
    all(.phases[]; .status_name == "finished" and .state == "finished" and .total == .processed and
      .info != null and .unit == .count_unit.name and .info.unit_shift == .count_unit.shift and
      .unit == (if (.name | test("^(scan|manifest)$")) then "files" else "bytes" end) and
      ([.fields[] | select(.key == "files") | .value] == [.info.files]) and
      ([.fields[] | select(.key == "errors") | .value] == [.info.errors]) and
      ([.fields[] | select(.key | endswith("_bytes")) | .value / 1048576] == [.info.mib]) and
      .info.current_path == .current_text and
      (.seconds - (.finished_at - .started_at) | fabs) < 1e-6 and .seconds == .seconds_taken) and
    (.phases as $all |
      all($all[] | select(.name == "hash-file"); $all[.parent_position].name == "hash") and
      all($all[] | select(.name == "verify-file"); $all[.parent_position].name == "verify") and
      all($all[] | select(.name | test("^(scan|hash|verify|manifest)$")); .parent_position == null)) and
    ([.phases[] | select(.name == "hash-file")] | length) > 1' "$work/json.out" >/dev/null ||
    fail "JSON summary"
}

live_run() {
  run live 0 script -qfec "$demo ${small[*]} --max-rate 48" /dev/null
  grep -q $'\x1b\[?25l' "$work/live.out" || fail "live display did not hide the cursor"
  grep -Eq '(hash|verify)-file +\[#*\.*\] +[0-9]+%' "$work/live.out" || fail "live display drew no bar"
  grep -q $'\x1b\[[0-9]*[AF]' "$work/live.out" || fail "live display did not redraw in place"
}

command_line() {
  run help 0 "$demo" --help
  grep -q '^Exit status' "$work/help.out" || fail "--help lists no exit statuses"
  grep -q 'temporary directory that is removed' "$work/help.out" || fail "--help: no manifest place"
  local arguments
  for arguments in "--max-rate -1" "--max-rate 1e999" "--max-rate nan" "--max-rate 1e-12" "--large-mib 0" \
    "--files 2" "--files 3.5" "--mib many" "--bogus" "$work/no-such-directory"; do
    # shellcheck disable=SC2086  # each entry is meant to split into words
    run usage 2 "$demo" $arguments
    (($(wc -c <"$work/usage.err") < 160)) || fail "$arguments: a long message: $(cat "$work/usage.err")"
    ! grep -Eq '[0-9]{16}' "$work/usage.err" || fail "$arguments: $(cat "$work/usage.err")"
  done

  run version 0 "$demo" --version
  grep -Eqx 'vorpa-demo [0-9]+\.[0-9]+\.[0-9]+' "$work/version.out" || fail "--version: $(cat "$work/version.out")"
  # A word that no option takes is named, not read as the directory.
  run stray 2 "$demo" --serve 0 --label a=1 b=2 "$work"
  grep -Fq 'stray argument "b=2"' "$work/stray.err" || fail "stray argument: $(cat -v "$work/stray.err")"
  grep -q -- '--label NAME=VALUE ' "$work/help.out" || fail "--help does not show --label NAME=VALUE"
  ! grep -q 'NAME=VALUE \.\.\.' "$work/help.out" || fail "--help shows --label taking several values"
  # A directory that is not there is named, escaped.
  run missing-directory 2 "$demo" "$work/no-such-"$'\e[2J'
  grep -Fq "\"$work/no-such-\\x1b[2J\": No such file or directory" "$work/missing-directory.err" ||
    fail "missing directory: $(cat -v "$work/missing-directory.err")"

  # The manifest of a given tree: not in the current directory unless asked.
  mkdir -p "$work/cwd" "$work/cli-tree"
  printf 'one\n' >"$work/cli-tree/one"
  printf 'two\n' >"$work/cli-tree/two"
  run manifest-default 0 env -C "$work/cwd" "$demo" --plain --max-rate 0 "$work/cli-tree"
  [[ -z "$(ls -A "$work/cwd")" ]] || fail "a run left $(ls -A "$work/cwd") in the current directory"
  run manifest-kept 0 env -C "$work/cwd" "$demo" --plain --max-rate 0 --manifest kept.json \
    "$work/cli-tree"
  jq -e '[.files[].path] == ["one", "two"]' "$work/cwd/kept.json" >/dev/null ||
    fail "--manifest kept.json: not the manifest of the tree"
}

interrupts() {
  check_interrupt interrupt INT 130 "$demo"
  check_interrupt terminate TERM 143 "$demo"
  check_interrupt hangup HUP 129 "$demo"
  # The pending manifest has no total, no time and no figures yet; the
  # aborted hash keeps what it had counted, timed to its abort, and no
  # phase is left running.
  interrupt_run interrupt-json INT 130 "$demo" --json
  jq -e '
    .aborted and
    (.phases[] | select(.name == "manifest") |
      .status_name == "pending" and .total == null and .processed == 0 and .info == null and
      .seconds == null and .started_at == null) and
    (.phases[] | select(.name == "hash") |
      .status_name == "aborted" and .info != null and .info.files > 0 and .seconds > 0 and
      .processed > 0 and ([.fields[] | select(.key == "files") | .value] == [.info.files])) and
    ([.phases[] | select(.status_name == "running")] == [])' \
    "$work/interrupt-json.out" >/dev/null || fail "JSON of an interrupted run"
}

hostile_plain() {
  hostile_run hostile-plain
  ! grep -q $'\x1b' "$work/hostile-plain/out" "$work/hostile-plain/err" || fail "ESC in --plain output"
}

hostile_json() {
  hostile_run hostile-json --json
  local dir="$work/hostile-json"
  jq -e . "$dir/out" >/dev/null || fail "hostile --json does not parse"
  "${probe[@]}" account "$dir/tree" "$dir/out" "$dir/manifest.json" "${hostile_skipped[@]}" \
    --failed unreadable || fail "hostile tree: entries not accounted for"
  jq -e '[.failures[] | select(.path == "unreadable")][0].reason | length > 0' "$dir/out" \
    >/dev/null || fail "the unreadable file failed without a reason"
}

hostile_live() {
  local dir="$work/hostile-live"
  mkdir -p "$dir/tmp"
  make_hostile_tree "$dir/tree"
  TMPDIR="$dir/tmp" "${probe[@]}" pty 80 "$dir/pty.log" 60 -- "${without_dac[@]}" "$demo" \
    --max-rate 8 --large-mib 1 "$dir/tree" || true
  grep -q 'summary' "$dir/pty.log" || fail "hostile live run did not end with its summary"
  "${probe[@]}" own-codes-only "$dir/pty.log"
}

# SIGINT while the working side would block on a FIFO swapped in for a file
# after the scan: the run ends with 130 within a second.
blocked_read_interrupt() {
  local dir="$work/blocked"
  mkdir -p "$dir/tree" "$dir/tmp"
  head -c 3M /dev/urandom >"$dir/tree/a-first"
  head -c 1M /dev/urandom >"$dir/tree/b-swapped"
  head -c 8M /dev/urandom >"$dir/tree/c-last"
  # One worker, so that the read of b-swapped comes after a-first's.
  TMPDIR="$dir/tmp" timeout -k 2 30 "$demo" --plain --jobs 1 --max-rate 2 --large-mib 1 \
    "$dir/tree" >"$dir/out" 2>"$dir/err" &
  local pid=$! status=0
  wait_for_hash "$dir/err" "$pid"
  mkfifo "$dir/fifo"
  mv -f "$dir/fifo" "$dir/tree/b-swapped"
  # a-first takes 1.5 s at 2 MiB/s: by now a read of b-swapped would block.
  sleep 2.5
  local start=$EPOCHREALTIME
  kill -INT "$pid"
  wait "$pid" || status=$?
  local seconds
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  ((status == 130)) || fail "SIGINT during a blocked read: status $status, not 130, after ${seconds}s"
  awk -v s="$seconds" 'BEGIN { exit !(s <= 1.0) }' || fail "SIGINT took ${seconds}s to end the run"
  echo "SIGINT ended the run in ${seconds}s"
}

installed_checksums() {
  # A private copy: the debian step installs and removes packages beside this
  # one, and a tree that changes between two runs gives two manifests.
  local source=/usr/share/doc tree="$work/installed-tree"
  (($(find "$source" -type f | head -n 200 | wc -l) == 200)) || source=/usr/include
  mkdir -p "$tree"
  # A file that a package removes mid-copy is simply not in the copy.
  cp -a "$source/." "$tree/" 2>/dev/null || true
  (($(find "$tree" -type f | head -n 200 | wc -l) == 200)) || fail "the copy of $source has fewer than 200 files"
  run installed 0 "$demo" --plain --max-rate 0 --manifest "$work/installed.json" "$tree"
  jq -r '.files[] | "\(.sha256)  \(.path)"' "$work/installed.json" | LC_ALL=C sort >"$work/demo.sums"
  (cd "$tree" && find . -type f -printf '%P\0' | xargs -0 sha256sum) | LC_ALL=C sort >"$work/sha256sum.sums"
  diff -q "$work/demo.sums" "$work/sha256sum.sums" >/dev/null ||
    fail "digests of $source (copied) differ from sha256sum: $(diff "$work/demo.sums" "$work/sha256sum.sums" | head -n 5)"
  echo "$(wc -l <"$work/demo.sums") digests of $source (copied) match sha256sum"

  run jobs-1 0 "$demo" --plain --max-rate 0 --jobs 1 --manifest "$work/jobs-1.json" "$tree"
  run jobs-8 0 "$demo" --plain --max-rate 0 --jobs 8 --manifest "$work/jobs-8.json" "$tree"
  cmp -s "$work/jobs-1.json" "$work/jobs-8.json" || fail "--jobs 1 and --jobs 8 manifests differ"
  rm -rf "$tree"
}

# The live view on terminals of 40 and 80 columns, its writes seen by strace.
live_frames() {
  local columns
  for columns in 40 80; do
    mkdir -p "$work/frames-$columns.tmp"
    TMPDIR="$work/frames-$columns.tmp" "${probe[@]}" pty "$columns" "$work/frames-$columns.log" 60 -- \
      strace -f -qq -e trace=write -e signal=none -xx -s 1000000 -o "$work/frames-$columns.trace" \
      "$demo" "${small[@]}" --max-rate 32 || fail "live run at $columns columns"
    "${probe[@]}" frames "$columns" "$work/frames-$columns.trace" ||
      fail "live view at $columns columns"
  done
}

thread_sanitizer() {
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
  run tsan 0 "$tsan_demo" --plain "${small[@]}"
  check_table "$work/tsan.out"
  check_interrupt tsan-interrupt INT 130 "$tsan_demo"
  ! grep -q ThreadSanitizer "$work"/tsan*.err || fail "ThreadSanitizer report"
}

memcheck() {
  # shellcheck disable=SC2054  # the commas belong to the option
  local memcheck=(valgrind -q --leak-check=full --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect --error-exitcode=99)
  run valgrind 0 "${memcheck[@]}" "$demo" --plain "${small[@]}"
  check_table "$work/valgrind.out"
  check_interrupt valgrind-interrupt INT 130 "${memcheck[@]}" "$demo"
  ! grep -Eq '^==[0-9]+==' "$work"/valgrind*.err || fail "valgrind reported errors"
}

checks_begin demo "$@"

check "CMake skips the demo, naming its packages, when they are missing" skip_without_packages
check "--plain: every phase present and finished, totals equal processed counts" plain_run
check "--json parses, and says the same" json_run
check "a terminal gets the live display" live_run
check "exit statuses of --help and of usage errors; the manifest's place" command_line
check "SIGINT, SIGTERM, SIGHUP: 130, 143, 129, running phases aborted, data set removed" interrupts
check "hostile tree, --plain: ends, exits 1, no raw byte of a name" hostile_plain
check "hostile tree, --json: every entry hashed, skipped or failed" hostile_json
check "hostile tree on a terminal: no escape codes but the view's own" hostile_live
check "SIGINT while a read would block on a FIFO: 130 within a second" blocked_read_interrupt
check "digests of installed files match sha256sum; --jobs 1 and 8 give one manifest" installed_checksums
check "live view at 40 and 80 columns: no wrap, bar and percentage, one write a frame" live_frames
check "ThreadSanitizer" thread_sanitizer
check "valgrind: no leak, on a complete run and on Ctrl-C" memcheck

checks_end
