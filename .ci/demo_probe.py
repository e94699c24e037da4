#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Helpers of .ci/demo.sh and .ci/faults.sh that shell tools do badly: a run
on a pseudo-terminal of a given width, as a job that signals reach as they
reach a shell's job; the frames of the live view as strace saw them; the
accounting of every entry of a tree against the demo's JSON and manifest,
digests included; a tree deeper than any path can name.

  demo_probe.py pty COLUMNS LOG SECONDS -- COMMAND...
  demo_probe.py pty-job COLUMNS LOG REPORT SECONDS STEP... -- COMMAND...
  demo_probe.py cursor LOG
  demo_probe.py frames COLUMNS TRACE
  demo_probe.py own-codes-only LOG
  demo_probe.py account TREE SUMMARY MANIFEST [--skipped NAME]... [--failed NAME]...
  demo_probe.py manifest TREE MANIFEST [--summary JSON] [--verify MODE] [--failed PATH=REASON]...
  demo_probe.py deep-tree DIR DEPTH NAME EVERY

Each prints what is wrong and exits 1 when a check fails."""

import base64
import fcntl
import json
import os
import pty
import re
import resource
import select
import signal
import stat
import struct
import subprocess
import sys
import termios
import time
import unicodedata

# What the live view itself writes: cursor hide/show, moves up, down or to
# an earlier line, home, clears to the end of the line or the screen,
# carriage return.
OWN_CODES = re.compile(rb"\x1b\[\?25[lh]|\x1b\[[0-9]*[ABF]|\x1b\[H|\x1b\[[01]?J|\x1b\[[012]?K|\r")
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


def read_terminal(master, seconds):
    """What the terminal's master side has within `seconds`: None for
    nothing yet, b"" once every writer has closed the terminal."""
    ready, _, _ = select.select([master], [], [], seconds)
    if not ready:
        return None
    try:
        return os.read(master, 65536)
    except OSError:  # EIO: every writer has closed the terminal
        return b""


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
            data = read_terminal(master, min(left, 0.5))
            if data is None:
                continue
            if not data:
                break
            log.write(data)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


def exit_code(status):
    """A wait status as a shell reports it: 128 + the signal that ended it."""
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def last_cursor_code(data):
    """"hidden" or "shown" by the last cursor code in data, "none" without one."""
    codes = re.findall(rb"\x1b\[\?25([lh])", data)
    if not codes:
        return "none"
    return "hidden" if codes[-1] == b"l" else "shown"


def read_line(fd):
    line = b""
    while not line.endswith(b"\n"):
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line.decode().strip()


def start_job(columns, command):
    """Starts command on a new pseudo-terminal of `columns` columns as the
    foreground job of a session whose leader waits for it, as a shell does:
    its process group is not orphaned, so SIGTSTP stops it.  Returns the
    terminal's master side, the job's pid and a pipe on which the leader
    writes the job's exit status (128 + signal) when it ends."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    status_read, status_write = os.pipe()
    if os.fork() == 0:  # the session leader
        try:
            os.close(master)
            os.close(status_read)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            job = os.fork()
            if job == 0:
                try:
                    os.setpgid(0, 0)
                    # A background group may not take the terminal unless it ignores this.
                    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                    os.tcsetpgrp(slave, os.getpgrp())
                    # Python ignores SIGPIPE, and an ignored signal stays so across exec.
                    for number in (signal.SIGTTOU, signal.SIGPIPE):
                        signal.signal(number, signal.SIG_DFL)
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    for fd in range(3):
                        os.dup2(slave, fd)
                    os.close(slave)
                    os.close(status_write)
                    os.execvp(command[0], command)
                finally:
                    os._exit(127)
            try:
                os.setpgid(job, job)
            except OSError:  # the job did it and has run exec already
                pass
            os.close(slave)
            os.write(status_write, f"{job}\n".encode())
            _, status = os.waitpid(job, 0)
            os.write(status_write, f"{exit_code(status)}\n".encode())
        finally:
            os._exit(0)
    os.close(slave)
    os.close(status_write)
    job = read_line(status_read)
    if not job:
        fail(f"could not start {command[0]} on a pseudo-terminal")
    return master, int(job), status_read


def process_state(pid):
    """The state letter of /proc/PID/stat (T: stopped), "" once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as status:
            return status.read().rsplit(b")", 1)[1].split()[0].decode()
    except (OSError, IndexError):
        return ""


def run_job(columns, log_path, report_path, seconds, steps, command):
    """Runs command as a foreground job on a pseudo-terminal (start_job),
    writing all it writes to log_path, and takes steps on the way:
    `wait:REGEX` until its output matches, `signal:NAME` (QUIT, TSTP, CONT,
    INT, ...) to it, `stopped` until it is stopped (5 s at most), then
    noting the last cursor code it wrote, `sleep:SECONDS`.  Writes to report_path the steps
    taken, whether it stopped and the cursor then, and its exit status;
    exits with that status, or 124 if it ran longer than `seconds` (it is
    killed then)."""
    master, job, status_pipe = start_job(columns, command)
    deadline = time.monotonic() + seconds
    output = bytearray()
    report = {"steps": [], "stopped": None, "cursor_while_stopped": None}
    ended = False
    with open(log_path, "wb") as log:

        def pump(wait):
            nonlocal ended
            if ended:
                time.sleep(max(wait, 0))
                return
            data = read_terminal(master, max(wait, 0))
            if data is None:
                return
            if not data:
                ended = True
            output.extend(data)
            log.write(data)

        def pump_until(done, seconds_at_most=None):
            until = deadline if seconds_at_most is None else min(
                deadline, time.monotonic() + seconds_at_most)
            while not done() and not ended and time.monotonic() < until:
                pump(0.02)
            return done()

        for step in steps:
            kind, _, value = step.partition(":")
            if kind == "wait":
                pattern = re.compile(value.encode())
                if not pump_until(lambda: pattern.search(output) is not None):
                    report["steps"].append(f"{step}: never seen")
                    break
            elif kind == "signal":
                try:
                    os.kill(job, getattr(signal, "SIG" + value))
                except ProcessLookupError:
                    report["steps"].append(f"{step}: the job had ended")
                    break
            elif kind == "stopped":
                report["stopped"] = pump_until(lambda: process_state(job) == "T", 5)
                # Whatever it wrote before it stopped is on its way: let it arrive.
                settle = time.monotonic() + 0.3
                while time.monotonic() < settle:
                    pump(settle - time.monotonic())
                report["cursor_while_stopped"] = last_cursor_code(bytes(output))
            elif kind == "sleep":
                until = time.monotonic() + float(value)
                while time.monotonic() < until:
                    pump(until - time.monotonic())
            else:
                fail(f"unknown step {step}")
            report["steps"].append(step)
        while not ended and time.monotonic() < deadline:
            pump(0.5)
    timed_out = not ended
    if timed_out:
        for number in (signal.SIGKILL, signal.SIGCONT):
            try:
                os.kill(job, number)
            except ProcessLookupError:
                pass
    status = read_line(status_pipe)
    os.wait()
    report["status"] = 124 if timed_out else int(status)
    with open(report_path, "w", encoding="utf-8") as file:
        json.dump(report, file)
    sys.exit(report["status"])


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


def json_path(entry, key="path"):
    """The exact bytes of a path that the demo wrote with putText()."""
    if key + "_base64" in entry:
        return base64.b64decode(entry[key + "_base64"])
    return entry[key].encode("utf-8")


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


def sha256sum(fd):
    """sha256sum's digest of the open file fd, read from its start."""
    done = subprocess.run(["sha256sum"], stdin=fd, stdout=subprocess.PIPE, check=True)
    return done.stdout.split()[0].decode()


def walk_by_descriptors(root):
    """Every entry under root that is not a directory, and every directory
    that cannot be listed, as {path relative to root: (lstat, digest)}; the
    digest is sha256sum's, for regular files only; and the set of the
    directories listed.  Opens each directory relative to its parent, so
    that no path is longer than a name: a tree may go on far beyond
    PATH_MAX."""
    entries = {}
    listed = set()
    pending = [(os.open(root, os.O_RDONLY | os.O_DIRECTORY), b"")]
    while pending:
        directory, relative = pending.pop()
        try:
            names = sorted(os.fsencode(entry.name) for entry in os.scandir(directory))
            listed.add(relative)
        except OSError:
            names = None
            entries[relative] = (os.fstat(directory), None)
        for name in names or []:
            path = relative + b"/" + name if relative else name
            status = os.stat(name, dir_fd=directory, follow_symlinks=False)
            flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK
            if stat.S_ISDIR(status.st_mode):
                flags |= os.O_DIRECTORY
            elif not stat.S_ISREG(status.st_mode):
                entries[path] = (status, None)
                continue
            try:
                opened = os.open(name, flags, dir_fd=directory)
            except OSError:  # no digest, and a directory that cannot be listed is an entry
                entries[path] = (status, None)
                continue
            if stat.S_ISDIR(status.st_mode):
                pending.append((opened, path))
                continue
            try:
                entries[path] = (status, sha256sum(opened))
            finally:
                os.close(opened)
        os.close(directory)
    return entries, listed


def shown(path):
    """A path for a message: its ends only, when it is long."""
    if len(path) > 120:
        return repr(path[:50] + b" ... " + path[-60:])
    return repr(path)


def check_manifest(root, manifest_path, summary_path, verify, expected_failures):
    """The manifest is the tree's as it is now: every file it gives a digest
    has that digest by sha256sum, its size and verified true; a failed file
    has no digest; every entry of the tree (but the manifest itself) is
    hashed, skipped or failed, once; the failures are the expected ones,
    with their reasons.  The JSON summary, if given, says the same."""
    problems = []
    with open(manifest_path, encoding="utf-8") as file:
        try:
            manifest = json.load(file)
        except ValueError as error:
            fail(f"{manifest_path} is not JSON: {error}")
    missing = [key for key in ("root", "files", "failures", "skipped") if key not in manifest]
    if missing:
        fail(f"the manifest has no {', '.join(missing)}")
    if manifest.get("algorithm") != "sha256":
        problems.append(f"algorithm {manifest.get('algorithm')!r}, not 'sha256'")
    if manifest.get("verify") != verify:
        problems.append(f"verify is {manifest.get('verify')!r}, not {verify!r}")
    if not os.path.samefile(json_path(manifest, "root"), root):
        problems.append(f"root {manifest['root']!r} is not {root}")

    itself = os.stat(manifest_path)
    entries, directories = walk_by_descriptors(os.fsencode(root))
    entries = {path: found for path, found in entries.items()
               if (found[0].st_dev, found[0].st_ino) != (itself.st_dev, itself.st_ino)}
    files = {}
    for entry in manifest["files"]:
        path = json_path(entry)
        if path in files:
            problems.append(f"listed twice: {shown(path)}")
        files[path] = entry
    failures = {json_path(entry): entry.get("reason") for entry in manifest["failures"]}
    skipped = {json_path(entry): entry.get("kind") for entry in manifest["skipped"]}

    for path, entry in files.items():
        status, digest = entries.get(path, (None, None))
        if status is None or not stat.S_ISREG(status.st_mode):
            problems.append(f"hashed but no file of the tree: {shown(path)}")
        elif "sha256" not in entry:
            problems.append(f"listed without a digest: {shown(path)}")
        elif path in failures:
            problems.append(f"failed ({failures[path]}) and given a digest: {shown(path)}")
        elif entry["sha256"] != digest:
            problems.append(f"digest of {shown(path)} is {entry['sha256'][:16]}..., "
                            f"sha256sum says {digest[:16]}...")
        if status is not None and entry.get("bytes") != status.st_size:
            problems.append(f"{shown(path)}: {entry.get('bytes')} bytes, the file has {status.st_size}")
        if entry.get("verified") is not True:
            problems.append(f"a digest not verified: {shown(path)}")
    for what, listed in (("failed", failures), ("skipped", skipped)):
        for path, why in listed.items():
            if path in directories:
                problems.append(f"{what}, a directory that can be listed: {shown(path)}")
            elif path not in entries:
                problems.append(f"{what} but not in the tree: {shown(path)}")
            if not why:
                problems.append(f"{what} without saying why: {shown(path)}")
    problems += [f"both hashed and skipped: {shown(p)}" for p in sorted(set(files) & set(skipped))]
    problems += [f"both failed and skipped: {shown(p)}" for p in sorted(set(failures) & set(skipped))]
    accounted = set(files) | set(failures) | set(skipped)
    problems += [f"not accounted for: {shown(p)}" for p in sorted(set(entries) - accounted)]

    expected = {}
    for item in expected_failures:
        path, _, reason = item.partition("=")
        expected[os.fsencode(path)] = reason
    for path, reason in expected.items():
        if failures.get(path) != reason:
            problems.append(f"{shown(path)} should fail with {reason!r}, "
                            f"not {failures.get(path, 'be hashed or skipped')!r}")
    problems += [f"an unexpected failure: {shown(p)}: {r}" for p, r in failures.items()
                 if p not in expected]

    if summary_path:
        with open(summary_path, encoding="utf-8") as file:
            try:
                summary = json.load(file)
            except ValueError as error:
                fail(f"the summary {summary_path} is not JSON: {error}")
        if summary.get("verify") != verify:
            problems.append(f"the summary's verify is {summary.get('verify')!r}, not {verify!r}")
        said = sorted((json_path(e), e.get("reason")) for e in summary.get("failures", []))
        if said != sorted(failures.items()):
            problems.append(f"the summary's failures differ from the manifest's: "
                            f"{[(shown(p), why) for p, why in said][:5]}")
        said = sorted((json_path(e), e.get("kind"))
                      for e in summary.get("skipped", {}).get("entries", []))
        if said != sorted(skipped.items()):
            problems.append(f"the summary's skipped entries differ from the manifest's: "
                            f"{[(shown(p), why) for p, why in said][:5]}")
    if problems:
        fail("\n  ".join(problems))
    longest = max((len(path) for path in entries), default=0)
    print(f"{len(entries)} entries (longest path {longest} bytes): {len(files)} hashed, "
          f"as sha256sum says; {len(skipped)} skipped; {len(failures)} failed")


def make_deep_tree(root, depth, name, every):
    """Nests `depth` directories called `name` in root, with a file of
    random bytes every `every` levels and at the bottom, each made relative
    to its parent: the paths from root soon pass PATH_MAX."""
    directory = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(1, depth + 1):
        os.mkdir(name, dir_fd=directory)
        inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=directory)
        os.close(directory)
        directory = inner
        if level % every == 0 or level == depth:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
            file = os.open(f"file-{level}", flags, 0o644, dir_fd=directory)
            os.write(file, os.urandom(1000 + level))
            os.close(file)
    os.close(directory)
    print(f"{depth} levels, {depth * (len(name) + 1)} bytes of path to the bottom")


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "pty" and len(argv) > 6 and argv[5] == "--":
        run_on_pty(int(argv[2]), argv[3], float(argv[4]), argv[6:])
    elif command == "pty-job" and "--" in argv[6:]:
        split = argv.index("--", 6)
        run_job(int(argv[2]), argv[3], argv[4], float(argv[5]), argv[6:split], argv[split + 1:])
    elif command == "cursor" and len(argv) == 3:
        with open(argv[2], "rb") as log:
            print(last_cursor_code(log.read()))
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
    elif command == "manifest" and len(argv) >= 4:
        options = {"--summary": [], "--verify": [], "--failed": []}
        rest = argv[4:]
        for flag, value in zip(rest[::2], rest[1::2]):
            options[flag].append(value)
        check_manifest(argv[2], argv[3], (options["--summary"] or [None])[-1],
                       (options["--verify"] or ["content"])[-1], options["--failed"])
    elif command == "deep-tree" and len(argv) == 6:
        make_deep_tree(argv[2], int(argv[3]), argv[4], int(argv[5]))
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
