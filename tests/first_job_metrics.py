#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the README's first example and scrapes its /metrics while it runs.

Usage: first_job_metrics.py PROGRAM

The phase must be there under the name and unit the host gave ("copy",
"files"), its start the host's own, and the program must end with the
phase finished.  The first request is made a second after the program
starts, so that a start time the server took when it first saw the phase
would be that second late: the host's is before it.  The port is a free one picked here; should
another process take it before the program binds it, the program fails to
start and a new port is tried.
"""
import re
import socket
import subprocess
import sys
import time
import urllib.request


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scrape(port, program):
    """The first /metrics body that shows the phase, and when it was asked
    for; None if the program ended first."""
    time.sleep(1)  # the gap the start time is checked by, not a wait for a state
    while program.poll() is None:
        asked = time.time()
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as reply:
                body = reply.read().decode()
            if "vorpa_phase_processed_files" in body:
                return body, asked
        except OSError:
            pass  # not listening yet
        time.sleep(0.05)
    return None, None


def main():
    program_path = sys.argv[1]
    for _ in range(3):
        port = free_port()
        started = time.time()
        program = subprocess.Popen([program_path, str(port)], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        body, asked = scrape(port, program)
        _, errors = program.communicate(timeout=60)
        if body is None:
            if "vorpa::watch" in errors:
                continue  # the port was taken meanwhile
            sys.exit(f"the example ended before /metrics showed its phase:\n{errors}")
        if program.returncode != 0:
            sys.exit(f"the example exited {program.returncode}:\n{errors}")
        break
    else:
        sys.exit("no free port stayed free")

    for expected in ('vorpa_phase_expected_files{phase="copy",parent=""} 300',
                     'vorpa_phase_state{phase="copy",parent="",vorpa_phase_state="running"} 1'):
        if expected not in body:
            sys.exit(f"/metrics lacks {expected!r}:\n{body}")
    start = re.search(r'^vorpa_phase_started_timestamp_seconds\{phase="copy",parent=""\} (\S+)$',
                      body, re.M)
    if start is None or not started - 1 <= float(start.group(1)) <= asked - 0.5:
        sys.exit(f"the phase's start is not the host's (started {started}, asked {asked}):\n{body}")
    if not re.search(r"copy +finished +300 files", errors):
        sys.exit(f"the last lines do not show the phase finished:\n{errors}")
    print("ok: /metrics showed copy in files with the host's start; it ended finished")


if __name__ == "__main__":
    main()
