#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks on a screen captured with `tmux capture-pane -p -J` (wrapped
lines joined, so that a line wider than the pane shows whole).

  term_screen.py widths COLUMNS FILE
      every line of the view is narrower than COLUMNS, and there is one
  term_screen.py one-frame COLUMNS FILE
      below the host's own lines the screen holds one frame and nothing
      else: no line of an earlier frame, whole or in pieces
  term_screen.py bars COUNT NAME FILE
      at least COUNT bars of phases named NAME, nested one level
  term_screen.py above-frame LINE... -- FILE
      each LINE stands whole, once, in that order, above every line of the
      frame

The view's lines are those of vorpa-demo and examples/term_host: the
job's line (its outcome), a phase (its name, indented), or the frame's last
line that counts what it left out.  The host's own lines are the demo's messages ("vorpa-demo: ...") and
the example's ("half of ...").
"""

import re
import sys
import unicodedata

PHASE = re.compile(r"^( *)(scan|hash|verify|manifest|part-[0-9])(-file)?(\s|\u2026|$)")
# A label shortened to its first letters and "…", at the narrowest widths.
SHORT_PHASE = re.compile(r"^ *[a-z][a-z-]*\u2026")
SUMMARY = re.compile(r"^(\.\.\. and )?\+?[0-9]+ (more )?(running|ended|pending)|^[0-9]+ pending")
HOST = re.compile(r"^(vorpa-demo: |half of )")
# The job's line, first in the frame; at narrow widths the outcome alone.
JOB = re.compile(r"^(job )?(running|succeeded|failed|aborted)(\s|\u2026|:|$)")


def fail(message):
    print(f"term_screen: {message}", file=sys.stderr)
    sys.exit(1)


def width(text):
    columns = 0
    for char in text:
        if unicodedata.combining(char):
            continue
        columns += 2 if unicodedata.east_asian_width(char) in "WF" else 1
    return columns


def screen_lines(path):
    with open(path, encoding="utf-8", errors="replace") as screen:
        return [line.rstrip("\n") for line in screen]


def is_view_line(line):
    return bool(PHASE.match(line) or SHORT_PHASE.match(line) or SUMMARY.match(line)
                or JOB.match(line))


def is_number_line(line):
    """A line of the narrowest widths: a label given up, a percentage or a
    count left (" 43%", "12.0")."""
    return bool(re.match(r"^ *[0-9][0-9.:/%]*( [A-Za-z]+)?$", line))


def check_widths(columns, path):
    lines = screen_lines(path)
    view = [line for line in lines if line.strip() and not HOST.match(line)]
    if not any(is_view_line(line) for line in view):
        fail(f"{path}: no frame at {columns} columns:\n" + "\n".join(lines))
    for line in view:
        if width(line) > columns - 1:
            fail(f"{path}: a line of {width(line)} columns at {columns}: {line!r}")


def check_one_frame(columns, path):
    lines = screen_lines(path)
    while lines and not lines[-1].strip():
        lines.pop()
    first = 0
    while first < len(lines) and HOST.match(lines[first]):
        first += 1
    frame = lines[first:]
    if not frame:
        fail(f"{path}: no frame below the host's lines")
    names = []
    for line in frame:
        if not (is_view_line(line) or is_number_line(line)):
            fail(f"{path}: a line that is no line of the frame: {line!r}\n" + "\n".join(lines))
        if width(line) > columns - 1:
            fail(f"{path}: a line of {width(line)} columns at {columns}: {line!r}")
        match = PHASE.match(line)
        if match and not match.group(1) and not match.group(3):
            names.append(match.group(2))
        elif JOB.match(line):
            names.append("the job's line")
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        fail(f"{path}: more than one frame: {', '.join(twice)} shown twice:\n" + "\n".join(lines))


def check_bars(count, name, path):
    bar = re.compile(r"^  " + re.escape(name) + r" +\[[#.]+\] +[0-9]+%")
    found = [line for line in screen_lines(path) if bar.match(line)]
    if len(found) < count:
        fail(f"{path}: {len(found)} bars of {name}, not {count}:\n" + "\n".join(screen_lines(path)))


def check_above_frame(expected, path):
    lines = screen_lines(path)
    rows = []
    for text in expected:
        at = [row for row, line in enumerate(lines) if line.rstrip() == text]
        if len(at) != 1:
            fail(f"{path}: {text!r} is on {len(at)} rows, whole:\n" + "\n".join(lines))
        rows.append(at[0])
    if rows != sorted(rows):
        fail(f"{path}: the lines are out of order: {expected}")
    view = [row for row, line in enumerate(lines) if is_view_line(line)]
    if not view or min(view) < max(rows):
        fail(f"{path}: a line of the frame above the host's lines:\n" + "\n".join(lines))


def main(argv):
    if len(argv) == 4 and argv[1] == "widths":
        check_widths(int(argv[2]), argv[3])
    elif len(argv) == 4 and argv[1] == "one-frame":
        check_one_frame(int(argv[2]), argv[3])
    elif len(argv) == 5 and argv[1] == "bars":
        check_bars(int(argv[2]), argv[3], argv[4])
    elif len(argv) >= 5 and argv[1] == "above-frame" and argv[-2] == "--":
        check_above_frame(argv[2:-2], argv[-1])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
