#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""vorpa-demo's live page in headless Chromium while a job runs, on a tree
with a hostile file name: the DOM Chromium dumps after a few seconds of
live data shows every phase of the chain, and the name shows as the text it
is, not as markup.  Then a screenshot of the page goes to SCREENSHOT.

  demo_in_chromium.py DEMO WORKDIR SCREENSHOT

Every wait is bounded; the demo and Chromium are stopped however it ends.
Exits 1 with what is wrong when a check fails."""

import json
import os
import re
import subprocess
import sys
import threading
import time
import urllib.request

# The Chromium driver is the watch's tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "watch",
                                "tests"))
from headless_chromium import CHROMIUM, ChromiumError, HeadlessChromium  # noqa: E402

URL_LINE = re.compile(r"serving progress at (http://127\.0\.0\.1:\d+/)")
HOSTILE = "<img src=x onerror=alert(1)>.bin"
ESCAPED = "&lt;img src=x onerror=alert(1)&gt;.bin"


def fail(message):
    print(f"demo_in_chromium: {message}", file=sys.stderr)
    sys.exit(1)


def make_tree(root):
    """Two large files, so that the hash phase runs with nested phases for
    seconds at the demo's --max-rate, and a few small ones."""
    os.makedirs(os.path.join(root, "sub"))
    for name in (HOSTILE, os.path.join("sub", "big.bin")):
        with open(os.path.join(root, name), "wb") as out:
            out.write(os.urandom(12 << 20))
    for i in range(3):
        with open(os.path.join(root, "sub", f"small-{i}.txt"), "w", encoding="ascii") as out:
            out.write(f"{i}\n")


def main():
    if len(sys.argv) != 4:
        fail("usage: demo_in_chromium.py DEMO WORKDIR SCREENSHOT")
    demo, work, screenshot = sys.argv[1:]
    if not os.access(CHROMIUM, os.X_OK):
        fail(f"no {CHROMIUM}: apt-get install chromium")
    os.makedirs(work, exist_ok=True)
    tree = os.path.join(work, "tree")
    make_tree(tree)

    process = subprocess.Popen(
        [demo, "--plain", "--max-rate", "3", "--large-mib", "1", "--serve", "127.0.0.1:0",
         "--linger", "10", tree],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    url = None
    found = threading.Event()
    log = []

    def read_stderr():
        nonlocal url
        for line in process.stderr:
            log.append(line)
            match = URL_LINE.search(line)
            if match and url is None:
                url = match.group(1)
                found.set()
    threading.Thread(target=read_stderr, daemon=True).start()
    try:
        if not found.wait(60):
            fail("the demo printed no URL:\n" + "".join(log))
        with HeadlessChromium(os.path.join(work, "profile")) as browser:
            browser.open(url)
            time.sleep(3)
            # Ended and pending phases are collapsed until asked for.
            browser.evaluate("document.querySelectorAll('details').forEach(d => { d.open = true; })")
            time.sleep(1)  # a few events of live data
            # Phases are only added: all that the chain has now, the DOM
            # read after it must show.
            with urllib.request.urlopen(url + "progress.json", timeout=5) as response:
                phases = json.load(response)["phases"]
            dom = browser.dom()
            alerted = browser.alerted()
            browser.screenshot(screenshot)
        with open(os.path.join(work, "dom.html"), "w", encoding="utf-8") as out:
            out.write(dom)

        shown = set(re.findall(r'data-position="(\d+)"', dom))
        wanted = {str(phase["position"]) for phase in phases}
        if not wanted or not wanted <= shown:
            fail(f"the page shows phases {sorted(shown)}, the chain has {sorted(wanted)}")
        if "running" not in dom:
            fail("the page shows no running phase while the job runs")
        if ESCAPED not in dom:
            fail(f"the hostile name does not show as text ({ESCAPED!r} not in the DOM)")
        if re.search(r"<img\b", dom, re.IGNORECASE) or alerted:
            fail("the hostile name became markup")
        print(f"the page shows all {len(wanted)} phases; {HOSTILE!r} shows as text")
        with open(screenshot, "rb") as image:
            head = image.read(8)
        if head != b"\x89PNG\r\n\x1a\n" or os.path.getsize(screenshot) < 10000:
            fail(f"no screenshot in {screenshot}")
        print(f"screenshot: {screenshot}")
    except ChromiumError as error:
        fail(f"chromium: {error}")
    finally:
        if process.poll() is None:
            process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


if __name__ == "__main__":
    main()
