# SPDX-License-Identifier: MIT
"""One vorpa-demo process that serves its progress, for the checks in .ci
that talk to it: its stderr is kept in a log file, and the URL it serves at
is read from it.

    demo = ServedDemo(DEMO, ["--web-config", path], log_path)
    url = demo.wait_url(60)        # "https://127.0.0.1:PORT/", or None
    ...
    demo.stop()                    # always, however the check ends

A check calls end_on_sigterm() first, so that timeout(1) ending it still
runs its finally blocks, and stops what it started.
The demo generates a small data set, hashes it in a moment and then serves
its final state for --linger seconds (120 unless the arguments say), so
that a check has a server to talk to for as long as it needs."""

import re
import signal
import subprocess
import sys
import threading

URL_LINE = re.compile(r"serving progress at (https?://127\.0\.0\.1:(\d+)/)")


def end_on_sigterm(name):
    """Makes SIGTERM raise SystemExit in the main thread, with a message
    naming the check."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"{name}: ended by SIGTERM (a timeout?)"))


class ServedDemo:
    def __init__(self, demo, extra_args, log_path, serve="127.0.0.1:0", linger=120):
        self.log_path = log_path
        self.url = None
        self.port = None
        self._found = threading.Event()
        self._log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.process = subprocess.Popen(
            [demo, "--plain", "--files", "3", "--mib", "1", "--serve", serve,
             "--linger", str(linger), *extra_args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True, errors="replace")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stderr:
            self._log.write(line)
            self._log.flush()
            match = URL_LINE.search(line)
            if match and self.url is None:
                self.url, self.port = match.group(1), int(match.group(2))
                self._found.set()

    def wait_url(self, seconds):
        """The URL the demo serves at once it has printed it, or None when
        it has not within seconds (or exited first)."""
        self._found.wait(seconds)
        return self.url

    def log(self):
        """What the demo has printed on stderr so far."""
        with open(self.log_path, encoding="utf-8", errors="replace") as text:
            return text.read()

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """Ends the demo (SIGTERM, then SIGKILL after 10 s) and waits for
        it; returns its exit status."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        status = self.process.wait(timeout=10)
        self._reader.join(timeout=5)
        self._log.close()
        return status
