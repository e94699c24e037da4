#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks for vorpa::term on real pseudo-terminals, each in a tmux session
# of its own on a server of this script's own, read back with
# `tmux capture-pane`: the demo and examples/term_host at 10, 40, 80 and
# 200 columns never draw a line that reaches the last column, and always
# draw a frame; after a storm of resizes the screen holds the current frame
# only; --jobs 4 shows four nested hash-file bars; TERM=dumb and a pipe get
# no escape byte; Ctrl-Z shows the cursor while the job is stopped, and fg
# hides it and draws again; a host's line printed mid-run stands whole above
# the bars.  Runs the demo and the example of the default tree.
# The frames at 40 and 80 columns, before and after a storm, are kept in
# build/term-checks/frames.txt.  Each check runs on its own, and the script
# fails at the end if any failed; arguments choose the checks by function
# name (see the end).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=.ci/lib.sh
source .ci/lib.sh

demo=$checked_tree/demo/vorpa-demo
host=$checked_tree/vorpa_term_host
built "$demo" "$host"
bash .ci/install-missing tmux python3 procps
screen=(python3 "$PWD/.ci/term_screen.py")

work=$PWD/build/term-checks
rm -rf "$work"
mkdir -p "$work"
frames=$work/frames.txt
: >"$frames"
socket=vorpa-term-checks-$$
cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g remain-on-exit on
set -g history-limit 2000
EOF
tmux_() { tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

# The demo slowed down: four large files of 12 MiB among 100, read four at a
# time at 8 MiB/s in all, so that a hash-file bar stands for each job.
slow=(--jobs 4 --files 100 --mib 64 --large-mib 2 --max-rate 8)
# slower: the same at 2 MiB/s, for checks that read frames for long.
slower=(--jobs 4 --files 100 --mib 64 --large-mib 2 --max-rate 2)
# No run may take longer than this.
limit=(timeout -k 5 90)

fail() {
  echo "term check failed: $*" >&2
  exit 1
}

# start NAME COLUMNS ROWS COMMAND...: COMMAND in a new session of that size,
# in a TMPDIR of its own.
start() {
  local name="$1" columns="$2" rows="$3"
  shift 3
  mkdir -p "$work/$name.tmp"
  tmux_ new-session -d -s "$name" -x "$columns" -y "$rows" -- env TMPDIR="$work/$name.tmp" "$@"
}

# capture NAME FILE: the screen of NAME, wrapped lines joined.
capture() { tmux_ capture-pane -p -J -t "$1" >"$2"; }

# wait_for NAME REGEX: until the screen of NAME has a line matching REGEX,
# at most 30 seconds.
wait_for() {
  local i
  for i in $(seq 300); do
    capture "$1" "$work/$1.wait"
    grep -Eq -- "$2" "$work/$1.wait" && return 0
    sleep 0.1
  done
  cat "$work/$1.wait" >&2
  fail "$1: nothing like /$2/ on the screen"
}

# wait_for_flag NAME FORMAT VALUE: until tmux's FORMAT for NAME is VALUE, at
# most 10 seconds.
wait_for_flag() {
  local i
  for i in $(seq 100); do
    [[ $(tmux_ display -p -t "$1" "$2") == "$3" ]] && return 0
    sleep 0.1
  done
  fail "$1: $2 is $(tmux_ display -p -t "$1" "$2"), not $3"
}

# keep TITLE FILE: adds the screen in FILE to the frames kept.
keep() { printf '==== %s\n%s\n\n' "$1" "$(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$2")" >>"$frames"; }

widths() {
  local columns i
  for columns in 10 40 80 200; do
    # Slower than the other checks: the frames below are read for as long as
    # a loaded machine takes, and the summary the demo prints when it ends is
    # no frame of the view.
    start "demo-$columns" "$columns" 30 "${limit[@]}" "$demo" "${slower[@]}"
    start "host-$columns" "$columns" 12 "${limit[@]}" "$host" 100
    wait_for "demo-$columns" '%|pending'
    wait_for "host-$columns" '%|pending'
    # A frame a tenth of a second for two seconds: each must fit.
    for i in $(seq 20); do
      capture "demo-$columns" "$work/demo-$columns.$i"
      capture "host-$columns" "$work/host-$columns.$i"
      "${screen[@]}" widths "$columns" "$work/demo-$columns.$i"
      "${screen[@]}" widths "$columns" "$work/host-$columns.$i"
      sleep 0.1
    done
    tmux_ kill-session -t "demo-$columns"
    tmux_ kill-session -t "host-$columns"
  done
}

# A resize of the window to COLUMNS, and time for the view to draw at it.
resized() {
  tmux_ resize-window -t "$1" -x "$2"
  sleep 0.6
  capture "$1" "$3"
}

resize_storm() {
  start storm 80 30 "${limit[@]}" "$demo" "${slow[@]}"
  wait_for storm '^  hash-file +\['
  # Well into the hash phase, so that the bars have rates and times left.
  sleep 2
  capture storm "$work/storm-80-before"
  "${screen[@]}" bars 4 hash-file "$work/storm-80-before"
  keep "80 columns, --jobs 4, before a storm of resizes" "$work/storm-80-before"
  resized storm 40 "$work/storm-40-before"
  "${screen[@]}" one-frame 40 "$work/storm-40-before"
  keep "40 columns, --jobs 4, before a storm of resizes" "$work/storm-40-before"
  local i
  for i in $(seq 40); do
    tmux_ resize-window -t storm -x $((25 + RANDOM % 96))
    sleep 0.0$((RANDOM % 8))
  done
  resized storm 80 "$work/storm-80-after"
  "${screen[@]}" one-frame 80 "$work/storm-80-after"
  keep "80 columns, --jobs 4, after 40 resizes between 25 and 120 columns" "$work/storm-80-after"
  for i in $(seq 40); do
    tmux_ resize-window -t storm -x $((25 + RANDOM % 96))
    sleep 0.0$((RANDOM % 8))
  done
  resized storm 40 "$work/storm-40-after"
  "${screen[@]}" one-frame 40 "$work/storm-40-after"
  keep "40 columns, --jobs 4, after 40 more resizes" "$work/storm-40-after"
}

jobs_bars() {
  start jobs 120 30 "${limit[@]}" "$demo" "${slow[@]}"
  wait_for jobs '^  hash-file +\['
  sleep 1
  capture jobs "$work/jobs"
  "${screen[@]}" bars 4 hash-file "$work/jobs"
}

# no_escape FILE: not one ESC byte in FILE.
no_escape() {
  ! LC_ALL=C grep -q $'\x1b' "$1" || fail "$1: an escape byte: $(LC_ALL=C grep -a -m1 $'\x1b' "$1" | cat -v)"
}

# dumb NAME COMMAND...: COMMAND under TERM=dumb on a terminal, all it writes
# kept as it wrote it, until it ends.
dumb() {
  local name="$1"
  shift
  # The pipe of the pane's output is in place before the command starts.
  start "$name" 80 30 sh -c 'sleep 1; exec env TERM=dumb "$@"' sh "${limit[@]}" "$@"
  tmux_ pipe-pane -o -t "$name" "cat >'$work/$name.raw'"
  wait_for_flag "$name" '#{pane_dead}' 1
  tmux_ capture-pane -p -e -t "$name" >"$work/$name.attributes"
  no_escape "$work/$name.raw"
  no_escape "$work/$name.attributes"
}

dumb_and_pipe() {
  dumb dumb-demo "$demo" --files 30 --mib 8 --large-mib 1 --max-rate 16
  grep -Eq '^ *[0-9.]+s +hash +running' "$work/dumb-demo.raw" || fail "TERM=dumb: no plain line"
  dumb dumb-host "$host" 5
  grep -Eq 'part-3 +ended' "$work/dumb-host.raw" || fail "TERM=dumb: no plain line of the host"
  TERM=xterm-256color "${limit[@]}" "$demo" --files 30 --mib 8 --large-mib 1 --max-rate 16 \
    >"$work/pipe-demo" 2>&1 </dev/null
  no_escape "$work/pipe-demo"
  grep -Eq '^ *[0-9.]+s +hash +finished' "$work/pipe-demo" || fail "pipe: no plain line"
  TERM=xterm-256color "${limit[@]}" "$host" 5 >"$work/pipe-host" 2>&1 </dev/null
  no_escape "$work/pipe-host"
}

# In an interactive shell, as a user runs it: Ctrl-Z stops the demo with
# the cursor shown, fg continues it, hidden again and drawn below the
# shell's "Stopped"; Ctrl-C ends it, and the cursor is shown.
stop_and_continue() {
  start job 100 30 env -i PATH="$PATH" HOME="$work" TERM=screen PS1='$ ' \
    bash --norc --noprofile -i
  tmux_ send-keys -t job "TMPDIR=$(printf %q "$work/job.tmp") $(printf '%q ' "$demo" "${slow[@]}")" Enter
  wait_for job '^  hash-file +\['
  wait_for_flag job '#{cursor_flag}' 0
  tmux_ send-keys -t job C-z
  wait_for job 'Stopped'
  wait_for_flag job '#{cursor_flag}' 1
  local shell pid
  shell=$(tmux_ display -p -t job '#{pane_pid}')
  pid=$(pgrep -P "$shell" -x vorpa-demo) || fail "no demo under the shell"
  [[ $(ps -o stat= -p "$pid") == T* ]] || fail "Ctrl-Z did not stop the demo: $(ps -o stat= -p "$pid")"
  sleep 1
  [[ $(tmux_ display -p -t job '#{cursor_flag}') == 1 ]] || fail "the cursor was hidden while stopped"
  capture job "$work/job-stopped"
  keep "Ctrl-Z at 100 columns" "$work/job-stopped"
  tmux_ send-keys -t job fg Enter
  wait_for_flag job '#{cursor_flag}' 0
  # A frame below the shell's lines.
  for i in $(seq 50); do
    capture job "$work/job-continued"
    sed -n '/Stopped/,$p' "$work/job-continued" | grep -Eq '^hash +\[' && break
    sleep 0.1
  done
  sed -n '/Stopped/,$p' "$work/job-continued" | grep -Eq '^hash +\[' ||
    fail "no frame drawn below the shell's lines after fg"
  tmux_ send-keys -t job C-c
  wait_for job '^summary: .*aborted'
  wait_for_flag job '#{cursor_flag}' 1
}

# examples/term_host prints a line at half of each part: it stands whole
# above the bars, and the frame is drawn below it.
host_line() {
  start lines 60 20 "${limit[@]}" "$host" 30
  wait_for lines '^half of part-2 done$'
  capture lines "$work/lines"
  "${screen[@]}" above-frame "half of part-1 done" "half of part-2 done" -- "$work/lines"
  keep "examples/term_host at 60 columns, two lines printed mid-run" "$work/lines"
}

checks_begin term "$@"

check "10, 40, 80 and 200 columns: a frame, and no line reaching the last column" widths
check "80 resizes between 25 and 120 columns: the screen holds the current frame only" resize_storm
check "--jobs 4: four nested hash-file bars" jobs_bars
check "TERM=dumb and a pipe: plain lines, not one escape byte" dumb_and_pipe
check "Ctrl-Z, fg and Ctrl-C in a shell: the cursor shown while stopped and at the end" stop_and_continue
check "a host's line printed mid-run stands whole above the bars" host_line

echo "frames kept in $frames"
checks_end
