# SPDX-License-Identifier: MIT
"""Headless Chromium driven over its DevTools protocol on a pipe
(--remote-debugging-pipe: commands in on fd 3, answers out on fd 4, each a
JSON message ended by NUL).  A page that keeps a request open, such as an
event stream, never lets --dump-dom or --virtual-time-budget settle; this
loads the page, lets it run for real seconds, then reads its DOM and takes
a screenshot.

    with HeadlessChromium(profile_dir) as browser:
        browser.open(url)
        time.sleep(3)
        html = browser.dom()
        browser.screenshot(path)

The one driver of every script that runs the page in Chromium: the tests
here import it from beside them, the scripts in .ci from here.
"""

import base64
import json
import os
import select
import signal
import subprocess
import time

CHROMIUM = "/usr/bin/chromium"


class ChromiumError(Exception):
    pass


class HeadlessChromium:
    def __init__(self, profile_dir, timeout=30.0, extra_args=()):
        """extra_args go to chromium before the first page, such as
        --host-resolver-rules=..."""
        self.timeout = timeout
        self._next_id = 0
        self._buffer = b""
        self._session = None
        commands_read, self._commands = os.pipe()
        self._answers, answers_write = os.pipe()
        # The child's fd 3 and 4 must be exactly these two pipe ends; moved
        # out of the way first, as either may be 3 or 4 already.
        def wire():
            commands, answers = os.dup(commands_read), os.dup(answers_write)
            os.dup2(commands, 3)
            os.dup2(answers, 4)
        # Chromium's sandbox refuses to run as root; as anyone else it stays.
        unsandboxed = ["--no-sandbox"] if os.geteuid() == 0 else []
        self.process = subprocess.Popen(
            [CHROMIUM, "--headless", *unsandboxed, "--disable-gpu", "--no-first-run",
             "--disable-extensions", "--hide-scrollbars", "--remote-debugging-pipe",
             f"--user-data-dir={profile_dir}", *extra_args, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=wire, pass_fds=(3, 4), start_new_session=True)
        os.close(commands_read)
        os.close(answers_write)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        try:
            os.close(self._commands)
        except OSError:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._end_helpers()
        try:
            os.close(self._answers)
        except OSError:
            pass

    def _end_helpers(self, seconds=5.0):
        """Chromium's helper processes (renderer, crash handler) can outlive
        it and still write into the profile, which then cannot be removed
        ("Directory not empty"): ends its process group and waits, a bounded
        while, until none of it is left."""
        group = self.process.pid  # start_new_session: the group is Chromium's own
        deadline = time.monotonic() + seconds
        try:
            os.killpg(group, signal.SIGTERM)
            while time.monotonic() < deadline:
                time.sleep(0.05)
                os.killpg(group, 0)
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def _send(self, method, params=None, session=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self._session:
            message["sessionId"] = self._session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        return self._answer(self._next_id)

    def _answer(self, wanted):
        deadline = time.monotonic() + self.timeout
        while True:
            while b"\0" in self._buffer:
                raw, self._buffer = self._buffer.split(b"\0", 1)
                message = json.loads(raw)
                if message.get("id") == wanted:
                    if "error" in message:
                        raise ChromiumError(f"{message['error']}")
                    return message.get("result", {})
            left = deadline - time.monotonic()
            if left <= 0:
                raise ChromiumError(f"no answer from chromium within {self.timeout} s")
            ready, _, _ = select.select([self._answers], [], [], left)
            if ready:
                chunk = os.read(self._answers, 1 << 16)
                if not chunk:
                    raise ChromiumError("chromium closed its pipe")
                self._buffer += chunk

    def open(self, url, width=1100, height=760, scripts=()):
        """scripts run in each new document before the page's own, in order."""
        target = self._send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self._send("Target.attachToTarget",
                              {"targetId": target["targetId"], "flatten": True}, session=False)
        self._session = attached["sessionId"]
        self._send("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self._send("Page.enable")
        # Any script a text could smuggle in would most likely call alert():
        # a trap set before the page's own scripts tells.
        self._send("Page.addScriptToEvaluateOnNewDocument", {"source": (
            "window.alert = window.confirm = window.prompt = function () {"
            " window.__vorpaAlerted = true; };")})
        for source in scripts:
            self._send("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        self._send("Page.navigate", {"url": url})

    def alerted(self):
        return bool(self.evaluate("window.__vorpaAlerted === true"))

    def evaluate(self, expression, await_promise=False):
        """expression's value in the open page; with await_promise, the
        value a promise it gives settles to."""
        result = self._send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            raise ChromiumError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def dom(self):
        return self.evaluate("document.documentElement.outerHTML")

    def screenshot(self, path):
        shot = self._send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
