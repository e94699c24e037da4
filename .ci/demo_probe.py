#!/usr/bin/env python3
"""Helpers of .ci/demo.sh that shell tools do badly: a run on a pseudo-terminal
of a given width, the frames of the live view as strace saw them, and the
accounting of every entry of a tree against the demo's JSON.

  demo_probe.py pty COLUMNS LOG SECONDS -- COMMAND...
  demo_probe.py frames COLUMNS TRACE
  demo_probe.py own-codes-only LOG
  demo_probe.py account TREE SUMMARY MANIFEST [--skipped NAME]... [--failed NAME]...

Each prints what is wrong and exits 1 when a check fails."""

import base64
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
import unicodedata

# What the live view itself writes: cursor hide/show, moves up or to an
# earlier line, clears to the end of the line or the screen, carriage return.
OWN_CODES = re.compile(rb"\x1b\[\?25[lh]|\x1b\[[0-9]*[AF]|\x1b\[[01]?J|\x1b\[[012]?K|\r")
ANY_CSI = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]")
BAR = re.compile(r"\[[#.]+\] +[0-9]+%")
PHASE_LINE = re.compile(r"^ *(scan|hash|verify|manifest)(-file)? ")
ENDED = re.compile(r"^ *[a-z-]+ +(finished|aborted|pending)\b")
# A write, whole or the first half of one that another thread's call split.
WRITE = re.compile(
    r'^(?:\d+ +)?write\(2, "((?:\\x[0-9a-f]{2})*)"(\.\.\.)?, \d+(?:\) += -?\d+| <unfinished)')


def fail(message):
    print(f"demo_probe: {message}", file=sys.stderr)
    sys.exit(1)


def run_on_pty(columns, log_path, seconds, command):
    """Runs command with its stdin, stdout and stderr on a new pseudo-terminal
    of `columns` columns; everything it writes goes to log_path.  Exits with
    the command's status, or 124 when it ran longer than `seconds`."""
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        os.execvp(command[0], command)
    deadline = time.monotonic() + seconds
    with open(log_path, "wb") as log:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                sys.exit(124)
            ready, _, _ = select.select([master], [], [], min(left, 0.5))
            if not ready:
                continue
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every writer has closed the terminal
                data = b""
            if not data:
                break
            log.write(data)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


def display_width(text):
    width = 0
    for char in text:
        if unicodedata.combining(char):
            continue
        width += 2 if unicodedata.east_asian_width(char) in "WF" else 1
    return width


def stderr_writes(trace_path):
    """The bytes of every write(2) to fd 2 in an `strace -f -xx -s N` log."""
    writes = []
    with open(trace_path, encoding="ascii", errors="replace") as trace:
        for line in trace:
            match = WRITE.match(line)
            if match is None:
                continue
            if match.group(2):
                fail(f"strace cut a write short, raise -s: {line[:80]}")
            writes.append(bytes.fromhex(match.group(1).replace("\\x", "")))
    return writes


def check_frames(columns, trace_path):
    """Every write that draws phase lines is one whole frame: it starts with
    the view's cursor codes and ends with a complete line.  No line of it is
    wider than columns - 1, and each line of a running hashing phase shows
    its bar and percentage."""
    bars = 0
    problems = []
    for data in stderr_writes(trace_path):
        text = data.decode("utf-8", errors="replace")
        lines = ANY_CSI.sub("", text).replace("\r", "").split("\n")
        phase_lines = [line for line in lines if PHASE_LINE.match(line)]
        if not phase_lines:
            continue
        if not text.startswith("\x1b") or not ANY_CSI.sub("", text).endswith("\n"):
            problems.append(f"a frame split over writes: {text[:60]!r}")
        for line in lines:
            if display_width(line) > columns - 1:
                problems.append(f"a line of {display_width(line)} columns on {columns}: {line!r}")
        for line in phase_lines:
            # scan alone may not know its total yet
            if ENDED.match(line) or line.lstrip().startswith("scan "):
                continue
            if BAR.search(line):
                bars += 1
            else:
                problems.append(f"no bar and percentage at {columns} columns: {line!r}")
    if bars == 0:
        problems.append(f"no bar drawn at {columns} columns")
    if problems:
        # The first few of each kind: one fault shows in every frame.
        kinds = {}
        for problem in problems:
            kinds.setdefault(problem.split(":")[0], []).append(problem)
        fail("\n  ".join(f"{shown} ({len(group)} in all)" for group in kinds.values()
                          for shown in group[:3]))


def check_own_codes_only(log_path):
    """No escape byte, BEL, 0xff or C1 control in the output but the
    view's own codes: a name's bytes never reach the terminal raw."""
    with open(log_path, "rb") as log:
        data = OWN_CODES.sub(b"", log.read())
    for name, pattern in [("ESC", rb"\x1b"), ("BEL", rb"\x07"), ("0xff", rb"\xff"),
                          ("C1", rb"\xc2[\x80-\x9f]")]:
        found = re.search(pattern, data)
        if found:
            fail(f"{log_path}: raw {name} at {data[max(found.start() - 30, 0):found.end() + 30]!r}")


def json_path(entry):
    """The exact bytes of a path that the demo wrote with putName()."""
    if "path_base64" in entry:
        return base64.b64decode(entry["path_base64"])
    return entry["path"].encode("utf-8")


def tree_entries(root, relative=b""):
    """Every entry under root that is not a directory, and every directory
    that cannot be listed, as paths relative to root."""
    entries = set()
    try:
        listing = list(os.scandir(os.path.join(root, relative) if relative else root))
    except OSError:
        return {relative}
    for entry in listing:
        path = os.path.join(relative, entry.name) if relative else entry.name
        if entry.is_dir(follow_symlinks=False):
            entries |= tree_entries(root, path)
        else:
            entries.add(path)
    return entries


def check_account(root, summary_path, manifest_path, skipped_names, failed_names):
    """Each entry of the tree is hashed (in the manifest), skipped with a kind
    or failed with a reason; nothing is both hashed and skipped, and nothing
    reported is missing from the tree."""
    with open(summary_path, encoding="utf-8") as file:
        summary = json.load(file)
    with open(manifest_path, encoding="utf-8") as file:
        manifest = json.load(file)
    entries = tree_entries(os.fsencode(root))
    # The manifest may spell a name that is not UTF-8 with U+FFFD only: a
    # tree entry matches it by that spelling.
    manifest_names = {json_path(entry).decode("utf-8", "replace") for entry in manifest["files"]}
    hashed = {path for path in entries if path.decode("utf-8", "replace") in manifest_names}
    failed = {json_path(entry): entry.get("reason") for entry in summary["failures"]}
    skipped = {json_path(entry): entry.get("kind") for entry in summary["skipped"]["entries"]}
    problems = []
    for path in sorted(entries):
        if path not in hashed and path not in failed and path not in skipped:
            problems.append(f"not accounted for: {path!r}")
    in_tree = {path.decode("utf-8", "replace") for path in entries}
    for name in sorted(manifest_names - in_tree):
        problems.append(f"in the manifest but not in the tree: {name!r}")
    for path in sorted((set(failed) | set(skipped)) - entries):
        problems.append(f"reported but not in the tree: {path!r}")
    for path in sorted(hashed & set(skipped)):
        problems.append(f"both hashed and skipped: {path!r}")
    problems += [f"failure without a reason: {p!r}" for p, reason in failed.items() if not reason]
    problems += [f"skipped without a kind: {p!r}" for p, kind in skipped.items() if not kind]
    problems += [f"not skipped: {name!r}" for name in skipped_names if name not in skipped]
    problems += [f"not failed: {name!r}" for name in failed_names if name not in failed]
    counts = summary["skipped"]
    if counts["count"] != len(counts["entries"]) or sum(counts["by_kind"].values()) != counts["count"]:
        problems.append(f"skipped counts disagree: {counts['count']}, {counts['by_kind']}")
    if problems:
        fail("\n  ".join(problems))
    print(f"{len(entries)} entries: {len(hashed - set(failed))} hashed, {len(skipped)} skipped "
          f"({', '.join(sorted(set(skipped.values())))}), {len(failed)} failed")


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "pty" and len(argv) > 6 and argv[5] == "--":
        run_on_pty(int(argv[2]), argv[3], float(argv[4]), argv[6:])
    elif command == "frames" and len(argv) == 4:
        check_frames(int(argv[2]), argv[3])
    elif command == "own-codes-only" and len(argv) == 3:
        check_own_codes_only(argv[2])
    elif command == "account" and len(argv) >= 5:
        names = {"--skipped": [], "--failed": []}
        rest = argv[5:]
        for flag, name in zip(rest[::2], rest[1::2]):
            names[flag].append(os.fsencode(name))
        check_account(argv[2], argv[3], argv[4], names["--skipped"], names["--failed"])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
