#!/usr/bin/env bash
# Checks for examples/vorpa-demo: CMake skips it without its packages; a
# plain run and a JSON run end with every phase finished and complete; the
# same under ThreadSanitizer and valgrind; Ctrl-C aborts it cleanly.  Runs
# the demo of the trees that the workflows demo and tsan built.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

demo=build/demo/examples/vorpa-demo/vorpa-demo
tsan_demo=build/tsan/examples/vorpa-demo/vorpa-demo
for preset in demo tsan; do
  [[ -x build/$preset/examples/vorpa-demo/vorpa-demo ]] ||
    { echo "no demo in build/$preset: run cmake --workflow --preset $preset first" >&2; exit 1; }
done
fail() {
  echo "demo check failed: $*" >&2
  exit 1
}

# Each run gets its own TMPDIR, so that the removal of the data set shows.
work="build/demo-checks"
rm -rf "$work"
mkdir -p "$work"
small=(--files 60 --mib 24 --large-mib 2)

# run NAME EXPECTED_STATUS COMMAND...: stdout, stderr in $work/NAME.{out,err}.
run() {
  local name="$1" expected="$2" status=0
  shift 2
  mkdir -p "$work/$name.tmp"
  TMPDIR="$work/$name.tmp" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if ((status != expected)); then
    cat "$work/$name.err" >&2
    fail "$name exited with $status, not $expected"
  fi
  [[ -z "$(ls -A "$work/$name.tmp")" ]] || fail "$name left its data set behind"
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

# check_interrupt NAME SIGNAL STATUS COMMAND...: starts the demo slowed
# down, waits until hash runs, sends SIGNAL and checks the exit status, the
# aborted phases and the removed data set.
check_interrupt() {
  local name="$1" signal="$2" expected="$3"
  shift 3
  mkdir -p "$work/$name.tmp"
  TMPDIR="$work/$name.tmp" "$@" --plain --files 40 --mib 16 --large-mib 2 --max-rate 8 \
    >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$! status=0
  for _ in $(seq 600); do
    grep -Eq '^ *[0-9.]+s +hash +running' "$work/$name.err" && break
    sleep 0.1
  done
  grep -Eq '^ *[0-9.]+s +hash +running' "$work/$name.err" || fail "$name: hash never ran"
  kill -"$signal" "$pid"
  wait "$pid" || status=$?
  ((status == expected)) || { cat "$work/$name.err" >&2; fail "$name exited with $status, not $expected"; }
  grep -Eq '^2 +hash +aborted ' "$work/$name.out" || fail "$name: summary shows no aborted hash"
  grep -Eq '^1 +scan +finished ' "$work/$name.out" || fail "$name: scan did not finish"
  grep -Eq '^4 +manifest +pending ' "$work/$name.out" || fail "$name: manifest should be pending"
  grep -q '^summary: [0-9]* phases, aborted' "$work/$name.out" || fail "$name: summary does not say aborted"
  [[ -z "$(ls -A "$work/$name.tmp")" ]] || fail "$name left its data set behind"
}

step "demo: CMake skips the demo, naming its packages, when they are missing"
cmake -S . -B build/demo-skip -G Ninja -DVORPA_BUILD_TESTS=OFF -DVORPA_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  >"$work/skip.log"
grep -q 'vorpa-demo skipped: install nlohmann-json3-dev libcli11-dev' "$work/skip.log" ||
  fail "no skip message naming the packages"
cmake --build build/demo-skip >/dev/null
[[ ! -e build/demo-skip/examples/vorpa-demo/vorpa-demo ]] || fail "demo built without packages"

step "demo: --plain: every phase present and finished, totals equal processed counts"
run plain 0 "$demo" --plain "${small[@]}"
check_table "$work/plain.out"
for phase in scan hash verify manifest; do
  grep -Eq "^ *[0-9.]+s +$phase +finished" "$work/plain.err" || fail "no finished line for $phase"
done
cat "$work/plain.out"

step "demo: --json parses, and says the same"
run json 0 "$demo" --plain --json "${small[@]}"
jq -e '
  (.aborted == false) and (.errors == 0) and
  ([.phases[].name] | index("scan") and index("hash") and index("verify") and index("manifest")) and
  all(.phases[]; .status == "finished" and .total == .processed and .ints.count == 6) and
  all(.phases[] | select(.name == "hash-file"); .parent == 2) and
  all(.phases[] | select(.name == "verify-file"); .parent == 3) and
  ([.phases[] | select(.name == "hash-file")] | length) > 1' "$work/json.out" >/dev/null ||
  fail "JSON summary"

step "demo: a terminal gets the live display"
run live 0 script -qfec "$demo ${small[*]} --max-rate 48" /dev/null
grep -q $'\x1b\[?25l' "$work/live.out" || fail "live display did not hide the cursor"
grep -Eq '(hash|verify)-file +\[#*\.*\] +[0-9]+%' "$work/live.out" || fail "live display drew no bar"
grep -q $'\x1b\[[0-9]*F' "$work/live.out" || fail "live display did not redraw in place"

step "demo: Ctrl-C (and SIGTERM): status 130 (143), running phases aborted, data set removed"
check_interrupt interrupt INT 130 "$demo"
check_interrupt terminate TERM 143 "$demo"

step "demo: ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
run tsan 0 "$tsan_demo" --plain "${small[@]}"
check_table "$work/tsan.out"
check_interrupt tsan-interrupt INT 130 "$tsan_demo"
! grep -q ThreadSanitizer "$work"/tsan*.err || fail "ThreadSanitizer report"
unset TSAN_OPTIONS

step "demo: valgrind: no leak, on a complete run and on Ctrl-C"
memcheck=(valgrind -q --leak-check=full --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99)
run valgrind 0 "${memcheck[@]}" "$demo" --plain "${small[@]}"
check_table "$work/valgrind.out"
check_interrupt valgrind-interrupt INT 130 "${memcheck[@]}" "$demo"
! grep -Eq '^==[0-9]+==' "$work"/valgrind*.err || fail "valgrind reported errors"

step "demo: checks passed"
