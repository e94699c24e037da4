#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The live page in headless Chromium at 5,000 and at 100,000 phases.

    page_at_scale.py [--url URL] [--screenshots DIR]

Without --url, a server of its own serves the real page (src/page.html,
under the Content-Security-Policy that src/answer.cc gives it) and a
synthetic chain in the JSON of /events and /progress.json; the page is
measured at 5,000 phases, then at 100,000:
  * 5,000: over 10 updates, with every group open and one scrolled, no
    update's handler (with the style and layout it causes) takes 16 ms or
    more and no long task (over 50 ms) comes after the first load; the page
    is a screen or two tall, renders only the rows in view, and the active
    phase shows without scrolling; fields, counts and rates read as the
    chain says, an ended phase's rate does not move, and control
    characters show as escapes;
  * 100,000: with every group open, the page says "connected" for 20 s
    on end, updates keep coming, and the active phase shows without
    scrolling.
With --url, the page a real server serves there is measured in one visit
by both sets of bars, without the checks that need to know the chain: it
says "connected" for 20 s on end and until 10 updates have come, and no
update's handler takes 16 ms nor any long task follows the first load.  --screenshots writes
page-16.png and page-5000.png into DIR.

Exits 77 (skipped) when /usr/bin/chromium is missing, 1 with what is wrong
when a check fails.  Prints what it measured.
"""

import argparse
import http.server
import json
import os
import re
import sys
import tempfile
import threading
import time

from headless_chromium import CHROMIUM, ChromiumError, HeadlessChromium

HERE = os.path.dirname(os.path.abspath(__file__))

PAGE = os.path.join(HERE, "..", "src", "page.html")
ANSWER = os.path.join(HERE, "..", "src", "answer.cc")
UPDATES = 10
CONNECTED_SECONDS = 20
HANDLER_MS = 16
LONG_TASK_MS = 50
ROWS_AT_MOST = 4 * 31  # four groups of 10 rows in view and 10 beyond each side
# Before the page's own script: times every message from the page's Worker
# (the handler and the style and layout it leaves), and keeps long tasks
# and long animation frames.
INSTRUMENT = r"""
(function () {
  const stats = window.__pageStats = {handled: [], longTasks: [], frames: []};
  function keep(type, into) {
    try {
      new PerformanceObserver(function (list) {
        for (const entry of list.getEntries()) into.push([entry.startTime, entry.duration]);
      }).observe({type: type, buffered: true});
    } catch (e) {}
  }
  keep("longtask", stats.longTasks);
  keep("long-animation-frame", stats.frames);
  const slot = Object.getOwnPropertyDescriptor(Worker.prototype, "onmessage");
  Object.defineProperty(Worker.prototype, "onmessage", {
    configurable: true,
    get: function () { return slot.get.call(this); },
    set: function (handler) {
      slot.set.call(this, function (event) {
        const start = performance.now();
        try {
          return handler.call(this, event);
        } finally {
          void document.body.offsetHeight;
          const type = event.data && event.data.type;
          stats.handled.push([start, performance.now() - start, type]);
        }
      });
    },
  });
})();
"""
HOSTILE = "\x1b[31mred\x1b[0m\x07 <img src=x onerror=alert(1)>"
SHOWN_HOSTILE = "\\x1b[31mred\\x1b[0m\\x07 <img src=x onerror=alert(1)>"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def page_policy():
    """The policy answer.cc gives the page, joined from its pieces."""
    with open(ANSWER, encoding="utf-8") as source:
        text = source.read()
    found = re.search(r"kPageSecurityPolicy =\s*((?:\"[^\"]*\"\s*)+);", text)
    check(found, "no kPageSecurityPolicy in %s" % ANSWER)
    return "".join(re.findall(r"\"([^\"]*)\"", found.group(1)))


class Chain:
    """A synthetic chain of count phases in the JSON the server gives:
    every fourth phase a parent of the three after it, the one in the middle
    active and running (with its parent), those before it ended, those after
    pending, but for the last, whose keys have shapes no server should send
    (a stage that names a property of every object, fields that are not
    fields).  Each event's JSON is the phases' text rendered once, with the
    active phase's count moving at SPEED."""

    SPEED = 5000  # KiB a second
    ACTIVE_TOTAL = 1000000

    def __init__(self, count):
        self.count = count
        self.active = count // 2
        self.parent = self.active - self.active % 4
        self.started = time.time()
        self.texts = [json.dumps(self.phase(i, self.started)) for i in range(count)]

    def phase(self, i, now):
        parent = i - i % 4
        running = i in (self.active, self.parent)
        ended = i < self.active and not running
        stage = "running" if running else "ended" if ended else "pending"
        total = self.ACTIVE_TOTAL if i == self.active else 1000 + i
        processed = 250 + int((now - self.started) * self.SPEED) if i == self.active \
            else total if ended else 0
        started_at = None if stage == "pending" else self.started - 10 * (self.active - i) - 10
        object_ = {
            "position": i, "parent_position": parent if i % 4 else None, "id": i % 21,
            "status": {"running": 1, "ended": 4, "pending": 5}[stage],
            "total": total, "processed": min(processed, total),
            "lists": {"ints": {"count": 2, "values": [i, -i]},
                      "doubles": {"count": 1, "values": [i * 0.5]},
                      "texts": {"count": 2, "values": ["file-%07d.bin" % i, HOSTILE]}},
            "name": "hash-file", "identity": "hash-file#%d" % i,
            "state": {"running": "running", "ended": "finished", "pending": "pending"}[stage],
            "stage": stage, "count_unit": {"name": "bytes", "shift": 10},
            "started_at": started_at,
            "finished_at": started_at + 8 if ended else None,
            # What the server's tracker says: the running phase's pace, an
            # ended one's over its 8 s of life, in bytes.
            "fraction": min(processed, total) / total,
            "rate": self.SPEED * 1024.0 if i == self.active else total * 1024.0 / 8 if ended
            else None,
            "seconds_left": (total - min(processed, total)) / self.SPEED if i == self.active
            else None,
            "fields": [{"key": "read", "value": 1288490188, "unit": "bytes"},
                       {"key": "files", "value": 1234567, "unit": "files"},
                       {"key": "ratio", "value": 0.123456789012345, "unit": ""}],
            "current_text": "file-%07d.bin %s" % (i, HOSTILE),
        }
        if i == self.count - 1 and i > self.active:
            object_.update({"stage": "__proto__", "status": 77, "state": None, "name": 5,
                            "fields": [None, {"key": "odd", "value": {"a": 1}}, 7],
                            "count_unit": {"name": "bytes", "shift": -3}})
        return object_

    def json(self):
        now = time.time()
        for i in (self.parent, self.active):
            self.texts[i] = json.dumps(self.phase(i, now))
        return ('{"taken_at": %.3f, "active_position": %d, "labels": {"job": "scale"}, '
                '"phases": [%s]}' % (now, self.active, ", ".join(self.texts)))


class SyntheticServer:
    """The page and a Chain on 127.0.0.1, one event a second."""

    def __init__(self, count):
        chain = Chain(count)
        with open(PAGE, "rb") as source:
            page = source.read()
        policy = page_policy()
        stopping = threading.Event()
        self.stopping = stopping

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def answer(self, kind, body, extra=()):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):  # noqa: N802 (the name http.server calls)
                path = self.path.split("?")[0]
                if path == "/":
                    self.answer("text/html; charset=utf-8", page,
                                [("Content-Security-Policy", policy)])
                elif path == "/progress.json":
                    self.answer("application/json", chain.json().encode())
                elif path == "/events":
                    self.send_response(200)
                    self.send_header("Content-Type", "text/event-stream")
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    try:
                        while not stopping.is_set():
                            self.wfile.write(b"data: " + chain.json().encode() + b"\n\n")
                            self.wfile.flush()
                            stopping.wait(1.0)
                    except OSError:
                        pass
                else:
                    self.send_error(404)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.chain = chain

    def stop(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        check(time.monotonic() < deadline, "%s within %d s" % (what, seconds))
        time.sleep(0.1)


class Page:
    """The page open in Chromium, with INSTRUMENT's numbers."""

    def __init__(self, browser, url, height=760):
        self.browser = browser
        browser.open(url, height=height, scripts=[INSTRUMENT])

    def js(self, expression):
        return self.browser.evaluate(expression)

    def state(self):
        return self.js("(document.getElementById('state') || {}).textContent")

    def updates(self):
        return self.js("__pageStats.handled.filter(h => h[2] === 'update').length") or 0

    def wait_loaded(self, seconds):
        wait_for("the page connected and showed a snapshot from its Worker",
                 lambda: self.state() == "connected" and self.updates() > 0, seconds)

    def now(self):
        return self.js("performance.now()")

    def since(self, mark):
        """The worst update handler, every long task and the worst long
        animation frame after mark (ms on the page's clock)."""
        return self.js(
            "(function (mark) { const s = __pageStats;"
            " const handled = s.handled.filter(h => h[0] > mark);"
            " return {updates: handled.filter(h => h[2] === 'update').length,"
            "  worst: Math.max(0, ...handled.map(h => h[1])),"
            "  worstUpdate: Math.max(0, ...handled.filter(h => h[2] === 'update').map(h => h[1])),"
            "  longTasks: s.longTasks.filter(t => t[0] > mark).map(t => Math.round(t[1])),"
            "  worstFrame: Math.max(0, ...s.frames.filter(f => f[0] > mark).map(f => f[1]))};"
            "})(%f)" % mark)

    def open_groups(self):
        self.js("document.querySelectorAll('details.group').forEach(d => { d.open = true; })")

    def scroll_group(self, group, row):
        self.js("(function () { const s = document.querySelector('#group-%s .scroller');"
                " s.scrollTop = %d * parseFloat(getComputedStyle(document.documentElement)"
                ".getPropertyValue('--row')); })()" % (group, row))

    def rows(self, group):
        return self.js("Array.from(document.querySelectorAll('#group-%s .row'), r =>"
                       " [Number(r.dataset.position), r.innerText])" % group)

    def layout(self):
        return self.js(
            "(function () { const a = document.getElementById('active').getBoundingClientRect();"
            " return {height: document.documentElement.scrollHeight, view: innerHeight,"
            "  scrolled: scrollY, activeTop: a.top, activeBottom: a.bottom,"
            "  activeShown: !document.getElementById('active').hidden,"
            "  rows: document.querySelectorAll('.row').length}; })()")

    def check_layout(self, how):
        shown = self.layout()
        check(shown["activeShown"] and shown["scrolled"] == 0 and shown["activeTop"] >= 0 and
              shown["activeBottom"] <= shown["view"],
              "%s: the active phase is not in view without scrolling: %s" % (how, shown))
        check(shown["height"] <= 4 * shown["view"], "%s: the page is %d px tall" %
              (how, shown["height"]))
        check(shown["rows"] <= ROWS_AT_MOST, "%s: %d rows in the DOM" % (how, shown["rows"]))
        return shown

    def check_safe(self, how):
        check(not self.browser.alerted(), "%s: a text ran as script" % how)
        check(self.js("document.querySelectorAll('main img, main script').length") == 0,
              "%s: a text became markup" % how)
        text = self.js("document.body.innerText")
        check(re.search(r"[\x00-\x08\x0b-\x1f\x7f]", text) is None,
              "%s: a control character reached the page as it is" % how)
        check(re.search(r"\d\.\d{6,}|\d{13,}", text) is None,
              "%s: a raw number on the page: %r" % (how, re.search(r"\S*(\d\.\d{6,}|\d{13,})\S*",
                                                                    text)))


def measure_updates(page, how, seconds):
    """Numbers for UPDATES updates from now on."""
    mark = page.now()
    wait_for("%s: %d updates" % (how, UPDATES),
             lambda: page.since(mark)["updates"] >= UPDATES, seconds)
    return page.since(mark)


def check_known_values(page, chain):
    counts = page.js("document.getElementById('counts').innerText")
    check("1 other" in counts, "the odd phase is not counted apart: %r" % counts)
    active = wait_for("a rate for the active phase", lambda: (lambda text: "/s" in text and text)(
        page.js("document.getElementById('active').innerText")), 10)
    for wanted in ("hash-file#%d" % chain.active, "read\n1.20 GiB", "files\n1,234,567 files",
                   "ratio\n0.123", SHOWN_HOSTILE, "MiB/s", "left"):
        check(wanted in active, "the active phase does not show %r:\n%s" % (wanted, active))
    rate = re.search(r"([\d.]+) MiB/s", active)
    speed = chain.SPEED / 1024
    check(rate and abs(float(rate.group(1)) - speed) < 0.2 * speed,
          "the active phase's rate is %s, the chain moves at %.2f MiB/s" % (rate, speed))
    # The first ended phase: 1,000 KiB in 8 s.
    page.scroll_group("ended", 0)
    first = wait_for("the first ended row", lambda: [r for r in page.rows("ended") if r[0] == 0],
                     10)[0][1]
    check("125 KiB/s on average" in first, "ended phase 0 shows %r" % first)
    return first


def check_window(page, chain):
    """A row deep in the ended group comes into the DOM when scrolled to,
    and the rows far from it go."""
    row = chain.active - 100
    page.scroll_group("ended", row)
    rows = wait_for("ended row %d rendered when scrolled to" % row,
                    lambda: [r for r in page.rows("ended") if r[0] == row], 10)
    check("hash-file#%d" % row in rows[0][1], "row %d shows %r" % (row, rows[0][1]))
    positions = [r[0] for r in page.rows("ended")]
    check(min(positions) >= row - 40 and max(positions) <= row + 40,
          "ended rows %d..%d in the DOM scrolled to %d" % (min(positions), max(positions), row))


def check_update_bars(numbers, how):
    check(numbers["worstUpdate"] < HANDLER_MS,
          how + ": an update's handler took %.1f ms" % numbers["worstUpdate"])
    check(not numbers["longTasks"], how + ": long tasks after the first load: %s ms" %
          numbers["longTasks"])


def opened_in_full(browser, url):
    """The page loaded with every group open, and a mark on its clock a
    second later, from which its numbers count."""
    page = Page(browser, url)
    page.wait_loaded(90)
    page.open_groups()
    time.sleep(1)
    return page, page.now()


def run_5000(browser, url, chain, screenshot, how="5,000"):
    page = Page(browser, url)
    page.wait_loaded(60)
    page.check_safe(how)
    page.open_groups()
    first_ended = check_known_values(page, chain)
    check_window(page, chain)
    time.sleep(1)
    numbers = measure_updates(page, how, 30)
    shown = page.check_layout(how)
    page.scroll_group("ended", 0)
    again = wait_for("the first ended row again",
                     lambda: [r for r in page.rows("ended") if r[0] == 0], 10)[0][1]
    check(again == first_ended, "ended phase 0 changed from %r to %r" % (first_ended, again))
    page.check_safe(how)
    if screenshot:
        page.js("document.getElementById('group-pending').open = false")
        page.scroll_group("ended", chain.active - 6)
        time.sleep(1.5)
        browser.screenshot(screenshot)
    check_update_bars(numbers, how)
    return numbers, shown


def run_100000(browser, url, how="100,000"):
    page, mark = opened_in_full(browser, url)
    start = page.updates()
    deadline = time.monotonic() + CONNECTED_SECONDS
    while time.monotonic() < deadline:
        state = page.state()
        check(state == "connected", how + ": the page said %r" % state)
        time.sleep(0.25)
    numbers = page.since(mark)
    check(page.updates() - start >= 2,
          how + ": %d updates in %d s" % (page.updates() - start, CONNECTED_SECONDS))
    shown = page.check_layout(how)
    return numbers, shown


def run_real(browser, url):
    """A real server's page in one visit: the page says "connected" for
    CONNECTED_SECONDS on end and until UPDATES updates have come (a real
    server may send a big chain's events seconds apart), and those updates
    meet run_5000's bars."""
    page, mark = opened_in_full(browser, url)
    began = time.monotonic()
    while True:
        state = page.state()
        check(state == "connected", url + ": the page said %r" % state)
        updates = page.since(mark)["updates"]
        waited = time.monotonic() - began
        if waited >= CONNECTED_SECONDS and updates >= UPDATES:
            break
        check(waited < 200, "%s: %d updates within 200 s" % (url, UPDATES))
        time.sleep(0.25)
    numbers = page.since(mark)
    shown = page.check_layout(url)
    check_update_bars(numbers, url)
    return numbers, shown


def screenshot_16(browser, path):
    server = SyntheticServer(16)
    try:
        page = Page(browser, server.url, height=1240)
        page.wait_loaded(30)
        page.open_groups()
        time.sleep(2.5)
        browser.screenshot(path)
    finally:
        server.stop()


def report(how, numbers, shown):
    print("%s: %d updates, worst update handler %.1f ms (worst message %.1f ms), long tasks "
          "after the first load %s, worst long animation frame %.0f ms; page %d px tall, "
          "%d rows in the DOM, active phase at %d..%d px of %d" %
          (how, numbers["updates"], numbers["worstUpdate"], numbers["worst"],
           numbers["longTasks"] or "none", numbers["worstFrame"], shown["height"], shown["rows"],
           shown["activeTop"], shown["activeBottom"], shown["view"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--url", help="a real server's page, measured in place of the synthetic")
    parser.add_argument("--screenshots", metavar="DIR", help="writes page-16.png, page-5000.png")
    options = parser.parse_args()
    if not os.path.exists(CHROMIUM):
        print("skipped: %s is not installed" % CHROMIUM)
        return 77
    try:
        with tempfile.TemporaryDirectory() as profile:
            if options.url:
                with HeadlessChromium(os.path.join(profile, "a"), timeout=60) as browser:
                    report("%s (%d s)" % (options.url, CONNECTED_SECONDS),
                           *run_real(browser, options.url))
                return 0
            shots = options.screenshots
            if shots:
                os.makedirs(shots, exist_ok=True)
                with HeadlessChromium(os.path.join(profile, "s"), timeout=60) as browser:
                    screenshot_16(browser, os.path.join(shots, "page-16.png"))
            server = SyntheticServer(5000)
            try:
                with HeadlessChromium(os.path.join(profile, "a"), timeout=60) as browser:
                    shot = os.path.join(shots, "page-5000.png") if shots else None
                    report("5,000 phases", *run_5000(browser, server.url, server.chain, shot))
            finally:
                server.stop()
            server = SyntheticServer(100000)
            try:
                with HeadlessChromium(os.path.join(profile, "b"), timeout=120) as browser:
                    report("100,000 phases", *run_100000(browser, server.url))
            finally:
                server.stop()
    except (Failure, ChromiumError, OSError) as error:
        print("FAIL: %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
