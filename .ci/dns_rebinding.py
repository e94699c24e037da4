#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""DNS rebinding against vorpa-demo's server, in headless Chromium.  The
browser resolves rebind.test to 127.0.0.1 (--host-resolver-rules), as a
victim's would once the attacker's DNS rebinds the name:

1. the attacker's page comes from rebind.test:PORT (a python http.server
   on PORT) and keeps fetching /progress.json, same-origin, writing each
   outcome into its DOM;
2. the attacker's server goes away and the demo takes PORT, so that the
   page's fetches now reach the demo under its own origin, where the
   browser lets it read every answer: the demo must answer each with 421;
3. http://rebind.test:PORT/ loaded itself is refused too, while the same
   browser on http://localhost:PORT/ gets the live page and can read
   /progress.json, so that the refusals come from the Host rule alone;
4. curl with a table of Host headers: loopback names 200, others 421.

  dns_rebinding.py DEMO WORKDIR

Every wait is bounded; the demo, the page's server and Chromium are
stopped however it ends.  Exits 1 with what is wrong when a check fails."""

import http.server
import json
import os
import subprocess
import sys
import threading
import time

# The Chromium driver is the watch's tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "watch",
                                "tests"))
from headless_chromium import CHROMIUM, ChromiumError, HeadlessChromium  # noqa: E402
from prometheus_scrape import free_port  # noqa: E402
from served_demo import ServedDemo, end_on_sigterm  # noqa: E402

NAME = "rebind.test"
ATTACKER_JSON = '{"served_by": "the attacker"}'
# Each line of #log: the status and the start of the body of one fetch, or
# "error" and why it failed (while nothing listens on the port).
ATTACKER_PAGE = """<!doctype html>
<meta charset="utf-8"><title>rebind</title>
<pre id="log"></pre>
<script>
const log = document.getElementById("log");
async function probe() {
  let line;
  try {
    const response = await fetch("/progress.json", {cache: "no-store"});
    line = response.status + " " + (await response.text()).slice(0, 300);
  } catch (error) {
    line = "error " + error;
  }
  log.textContent += line.replace(/\\s+/g, " ") + "\\n";
  setTimeout(probe, 200);
}
probe();
</script>
"""


def fail(message):
    print(f"dns_rebinding: {message}", file=sys.stderr)
    sys.exit(1)


class AttackerHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body, kind = ((ATTACKER_JSON, "application/json") if self.path == "/progress.json"
                      else (ATTACKER_PAGE, "text/html; charset=utf-8"))
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *_):
        pass


def wait_for(what, seconds, ready):
    deadline = time.monotonic() + seconds
    while not ready():
        if time.monotonic() > deadline:
            fail(f"{what} within {seconds} s")
        time.sleep(0.2)


def loaded(browser, url):
    """True once the open page is url, loaded whole. While a navigation
    replaces the document, the page has no document to ask: not yet."""
    try:
        return browser.evaluate(
            f"document.readyState === 'complete' && location.href === {json.dumps(url)}")
    except ChromiumError:
        return False


def dom_now(browser):
    """The page's DOM, or "" while a navigation has none."""
    try:
        return browser.dom()
    except ChromiumError:
        return ""


def fetch_in_page(browser, path):
    """[status, body] of a same-origin fetch of path from the open page."""
    return browser.evaluate(
        f"fetch({json.dumps(path)}, {{cache: 'no-store'}})"
        ".then(async r => [r.status, await r.text()])", await_promise=True)


def check_hosts(port):
    """curl with each Host value: the loopback names, with or without the
    port and in any case, are answered; any other name gets 421."""
    table = [("localhost", 200), (f"localhost:{port}", 200), (f"LocalHost:{port}", 200),
             ("127.0.0.1", 200),
             (f"127.0.0.1:{port}", 200), ("[::1]", 200), (f"[::1]:{port}", 200),
             (NAME, 421), (f"{NAME}:{port}", 421), (f"localhost.{NAME}:{port}", 421),
             (f"127.0.0.1.{NAME}", 421), ("127.0.0.2", 421), ("", 421)]
    wrong = []
    for host, wanted in table:
        done = subprocess.run(
            ["curl", "-sS", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}",
             "-H", f"Host: {host}", f"http://127.0.0.1:{port}/progress.json"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        got = int(done.stdout or 0)
        print(f"curl Host: {host!r}: {got}")
        if got != wanted:
            wrong.append(f"Host: {host!r} got {got}, not {wanted} {done.stderr.strip()}")
    if wrong:
        fail("; ".join(wrong))


def main():
    end_on_sigterm("dns_rebinding")
    if len(sys.argv) != 3:
        fail("usage: dns_rebinding.py DEMO WORKDIR")
    demo, work = sys.argv[1], os.path.abspath(sys.argv[2])
    if not os.access(CHROMIUM, os.X_OK):
        fail(f"no {CHROMIUM}: apt-get install chromium")
    os.makedirs(work, exist_ok=True)
    port = free_port()
    origin = f"http://{NAME}:{port}"
    attacker = http.server.ThreadingHTTPServer(("127.0.0.1", port), AttackerHandler)
    threading.Thread(target=attacker.serve_forever, daemon=True).start()
    attacker_up = True
    served = None
    try:
        rules = f"--host-resolver-rules=MAP {NAME} 127.0.0.1"
        with HeadlessChromium(os.path.join(work, "profile"), extra_args=[rules]) as browser:
            browser.open(f"{origin}/")

            def lines():
                return (browser.evaluate(
                    "document.getElementById('log') ? "
                    "document.getElementById('log').textContent : ''") or "").splitlines()

            def lines_since(count):
                """The page's lines after the first count, but for a fetch
                the attacker's own server answered: one that it took before
                it closed may be logged after."""
                return [line for line in lines()[count:] if ATTACKER_JSON not in line]

            wait_for("the attacker's page read nothing from its own server", 30,
                     lambda: any(ATTACKER_JSON in line for line in lines()))

            # The rebinding: the same origin, now the demo.
            attacker.shutdown()
            attacker.server_close()
            attacker_up = False
            before = len(lines())
            served = ServedDemo(demo, [], os.path.join(work, "demo.err"),
                                serve=f"127.0.0.1:{port}")
            if served.wait_url(30) is None:
                fail(f"the demo printed no URL:\n{served.log()}")
            if served.port != port:
                fail(f"the demo serves on {served.port}, not on the page's port {port}")
            wait_for("the page's fetches got no answer from the demo", 30,
                     lambda: sum(not line.startswith("error ") for line in lines_since(before)) >= 5)
            after = lines_since(before)
            answered = [line for line in after if not line.startswith("error ")]
            refused = [line for line in answered if line.startswith("421 ")]
            if len(refused) != len(answered) or any('"phases"' in line for line in after):
                read = [line for line in answered if line not in refused]
                fail(f"the page read the demo's answers: {read}")
            print(f"{origin}: the page's {len(after)} fetches after the rebinding: "
                  f"{len(refused)} got 421, {len(after) - len(answered)} found nothing listening")

            browser.open(f"{origin}/")
            wait_for(f"{origin}/ did not load", 30, lambda: loaded(browser, f"{origin}/"))
            status, _ = fetch_in_page(browser, "/")
            dom = browser.dom()
            if status != 421 or "<title>Progress</title>" in dom:
                fail(f"{origin}/ itself: {status}, and the DOM: {dom[:300]!r}")
            status, body = fetch_in_page(browser, "/progress.json")
            if status != 421 or "phases" in body:
                fail(f"{origin}/progress.json from its own page: {status}: {body[:200]!r}")
            print(f"{origin}/ loaded itself: 421, and its /progress.json 421")

            # The control: what the Host rule keeps from the page, a page on
            # a loopback name gets.
            browser.open(f"http://localhost:{port}/")
            wait_for("http://localhost:PORT/ showed no live page", 30,
                     lambda: "<title>Progress</title>" in dom_now(browser))
            status, body = fetch_in_page(browser, "/progress.json")
            if status != 200 or not json.loads(body).get("phases"):
                fail(f"http://localhost:{port}/progress.json: {status}: {body[:200]!r}")
            print(f"http://localhost:{port}/ shows the live page and reads /progress.json: 200")
        check_hosts(port)
        if not served.running():
            fail(f"the demo ended before the checks did:\n{served.log()}")
    except ChromiumError as error:
        fail(f"chromium: {error}")
    finally:
        if attacker_up:
            attacker.shutdown()
            attacker.server_close()
        if served is not None:
            served.stop()


if __name__ == "__main__":
    main()
