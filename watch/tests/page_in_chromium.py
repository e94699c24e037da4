#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The live page in headless Chromium, against the sample server.

    page_in_chromium.py SAMPLE_SERVER SCREENSHOT.png

Exits 77 (skipped) when /usr/bin/chromium is missing.  Three runs, each with
Chromium driven over its DevTools pipe in real time (--dump-dom dumps at the
load event, before the first event, and virtual time does not run the
page's Worker): following /events with no job, then with a job that
failed, and polling /progress.json with no job (the server refuses every
event stream), where the screenshot is taken.  In each, with every
group of phases opened, the DOM must show every phase of the sample chain,
the hostile file name as text and no <img> element; the job's outcome shows
only where there is a job, and a failed one says so on the heading and the
bar, its hostile reason as text.
"""

import os
import re
import subprocess
import sys
import tempfile
import threading
import time

from headless_chromium import CHROMIUM, ChromiumError, HeadlessChromium

PHASES = 4
HOSTILE = "&lt;img src=x onerror=alert(1)&gt;"
STARTUP_SECONDS = 60
CHROMIUM_SECONDS = 60
LIVE_SECONDS = 3
# The sample server's --job reason, as the page shows it: its controls as
# escapes.
JOB_REASON = '<img src=x onerror=alert(3)> disk "full"\\n\\x1b[31m'
# What the job's part of the page shows: the outcome and reason (None while
# hidden), and the classes of the outcome and the bar.
JOB_JS = """(() => {
  const outcome = document.getElementById('job-outcome');
  const reason = document.getElementById('job-reason');
  return {outcome: outcome.hidden ? null : outcome.textContent, outcomeClass: outcome.className,
          reason: reason.hidden ? null : reason.textContent,
          fill: document.getElementById('job-fill').className};
})()"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class SampleServer:
    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        line = []
        reader = threading.Thread(target=lambda: line.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(STARTUP_SECONDS)
        if not line or not line[0].startswith("http://"):
            self.stop()
            raise Failure("no URL line from %s" % command[0])
        self.url = line[0].strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def check_dom(dom, how):
    positions = sorted(set(re.findall(r'data-position="(\d+)"', dom)))
    check(positions == [str(i) for i in range(PHASES)], "%s: phases shown %s" % (how, positions))
    check(HOSTILE in dom, "%s: the hostile name is not in the DOM as text" % how)
    check(re.search(r"<img\b", dom, re.IGNORECASE) is None, "%s: an <img> element" % how)


def live_page(url, state, screenshot=None):
    """The DOM after LIVE_SECONDS of the page saying state, with every group
    of phases opened, the rate it shows for the moving phase and JOB_JS.  A
    screenshot of it goes to screenshot, if given."""
    with tempfile.TemporaryDirectory() as profile, \
            HeadlessChromium(profile, timeout=CHROMIUM_SECONDS) as browser:
        deadline = time.monotonic() + CHROMIUM_SECONDS
        browser.open(url)
        state_js = "(document.getElementById('state') || {}).textContent"
        while browser.evaluate(state_js) != state:
            check(time.monotonic() < deadline, "the page never said %s" % state)
            time.sleep(0.2)
        browser.evaluate("document.querySelectorAll('details').forEach(d => { d.open = true; })")
        time.sleep(LIVE_SECONDS)
        rate = browser.evaluate("document.querySelector('[data-position=\"1\"] .rate')"
                                ".textContent")
        if screenshot:
            browser.screenshot(screenshot)
        check(not browser.alerted(), "%s: a script of the page's data called alert()" % state)
        return browser.dom(), browser.evaluate(state_js), rate, browser.evaluate(JOB_JS)


def check_png(path):
    check(os.path.exists(path), "no screenshot at %s" % path)
    with open(path, "rb") as png:
        data = png.read()
    check(data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 10000,
          "%s is not a PNG of a drawn page (%d bytes)" % (path, len(data)))
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    check(width >= 1000 and height >= 600, "screenshot is %dx%d" % (width, height))


def check_no_job(job, how):
    check(job["outcome"] is None and job["reason"] is None,
          "%s: a job shown where the server knows none: %r" % (how, job))
    check("failed" not in job["fill"].split(), "%s: the bar says failed: %r" % (how, job))


def run(server_command, screenshot):
    server = SampleServer([server_command, "--interval-ms", "250"])
    try:
        dom, state, rate, job = live_page(server.url, "connected")
        check_dom(dom, "events")
        check(state == "connected", "events: the page says %r" % state)
        check(rate and rate.endswith("/s"), "events: no rate for the moving phase (%r)" % rate)
        check_no_job(job, "events")
    finally:
        check(server.stop() == 0, "the sample server did not exit 0")

    server = SampleServer([server_command, "--interval-ms", "250", "--job", "failed"])
    try:
        dom, state, _, job = live_page(server.url, "connected")
        check_dom(dom, "failed job")
        check(job["outcome"] == "failed \u00b7 took 1 min 15 s" and
              job["outcomeClass"].split() == ["outcome", "failed"],
              "failed job: the heading shows %r" % job)
        check(job["reason"] == JOB_REASON, "failed job: the reason shows as %r" % job["reason"])
        check("failed" in job["fill"].split(), "failed job: the bar is %r" % job["fill"])
    finally:
        check(server.stop() == 0, "the sample server did not exit 0")

    server = SampleServer([server_command, "--max-event-streams", "0"])
    try:
        if os.path.exists(screenshot):
            os.remove(screenshot)
        dom, state, _, job = live_page(server.url, "connected (polling)", screenshot)
        check_dom(dom, "polling")
        check_no_job(job, "polling")
        check(state == "connected (polling)", "polling: the page says %r" % state)
        check_png(screenshot)
    finally:
        check(server.stop() == 0, "the sample server did not exit 0")


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    if not os.path.exists(CHROMIUM):
        print("skipped: %s is not installed" % CHROMIUM)
        return 77
    try:
        run(sys.argv[1], sys.argv[2])
    except (Failure, ChromiumError, OSError) as error:
        print("FAIL: %s" % error)
        return 1
    print("ok; screenshot at %s" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
