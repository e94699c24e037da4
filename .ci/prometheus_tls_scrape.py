#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A real Prometheus server scraping vorpa-demo over TLS with basic auth,
from a CA and a bcrypt hash made here: the job with the right password
sees the target up and the demo's vorpa_phase_processed_bytes samples, through
to the job's end; a job with a wrong password sees it down, and the demo's
own metrics count the 401s it got.

  prometheus_tls_scrape.py DEMO WORKDIR

Every wait is bounded; the demo and Prometheus are stopped however it
ends.  Exits 1 with what is wrong when a check fails."""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prometheus_scrape import free_port, query, wait_ready  # noqa: E402
from served_demo import ServedDemo, end_on_sigterm  # noqa: E402
from tls_material import bcrypt_hash, make_pki  # noqa: E402

USER, PASSWORD = "prometheus", "s3cret: with a colon and spaces"
RIGHT, WRONG = "vorpa-tls", "vorpa-tls-wrong-password"


def fail(message):
    print(f"prometheus_tls_scrape: {message}", file=sys.stderr)
    sys.exit(1)


def scrape_job(name, target, ca_file, password):
    return {"job_name": name, "scheme": "https", "tls_config": {"ca_file": ca_file},
            "basic_auth": {"username": USER, "password": password},
            "static_configs": [{"targets": [target]}]}


def one_value(api, promql):
    """The value of a query that gives at most one sample, or None."""
    values = list(query(api, promql).values())
    if len(values) > 1:
        fail(f"{promql!r} gave {len(values)} samples, not one")
    return values[0] if values else None


def main():
    end_on_sigterm("prometheus_tls_scrape")
    if len(sys.argv) != 3:
        fail("usage: prometheus_tls_scrape.py DEMO WORKDIR")
    demo, work = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    pki = make_pki(os.path.join(work, "pki"))
    web_config = os.path.join(work, "web.yml")
    with open(web_config, "w", encoding="utf-8") as out:
        out.write(f"tls_server_config:\n  cert_file: {pki.server_cert}\n"
                  f"  key_file: {pki.server_key}\n"
                  f"basic_auth_users:\n  {USER}: '{bcrypt_hash(PASSWORD)}'\n")

    served = None
    prometheus = None
    try:
        # The demo first: its job ends in a moment, and its final state,
        # served while it lingers, is what both jobs scrape.
        served = ServedDemo(demo, ["--web-config", web_config], os.path.join(work, "demo.err"))
        if served.wait_url(30) is None:
            fail(f"the demo printed no URL:\n{served.log()}")
        target = f"127.0.0.1:{served.port}"
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as out:
            # JSON is YAML, and quotes the password whatever it holds.
            json.dump({"global": {"scrape_interval": "1s", "scrape_timeout": "1s"},
                       "scrape_configs": [
                           scrape_job(RIGHT, target, pki.ca_cert, PASSWORD),
                           scrape_job(WRONG, target, pki.ca_cert, PASSWORD + "x")]},
                      out, indent=2)
        port = free_port()
        api = f"http://127.0.0.1:{port}"
        with open(os.path.join(work, "prometheus.log"), "w", encoding="utf-8") as log:
            prometheus = subprocess.Popen(
                ["prometheus", f"--config.file={config}",
                 f"--storage.tsdb.path={os.path.join(work, 'tsdb')}",
                 f"--web.listen-address=127.0.0.1:{port}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        wait_ready(api, prometheus, 60)

        checks = {
            "up, right password": (f'up{{job="{RIGHT}"}}', lambda v: v == 1),
            "up, wrong password": (f'up{{job="{WRONG}"}}', lambda v: v == 0),
            "vorpa_phase_processed_bytes samples, right password":
                (f'count(vorpa_phase_processed_bytes{{job="{RIGHT}"}})',
                 lambda v: v is not None and v > 0),
            "processed = total at the end":
                (f'sum({{__name__=~"vorpa_phase_processed_.+",job="{RIGHT}"}}) - '
                 f'sum({{__name__=~"vorpa_phase_expected_.+",job="{RIGHT}"}})', lambda v: v == 0),
            # Down for the password, not for TLS: the demo answered 401.
            "401s the demo counted":
                (f'vorpa_watch_requests_total{{job="{RIGHT}",code="401"}}',
                 lambda v: v is not None and v > 0),
        }
        deadline = time.monotonic() + 30
        while True:
            values = {name: one_value(api, promql) for name, (promql, _) in checks.items()}
            wrong = [name for name, (_, good) in checks.items() if not good(values[name])]
            if not wrong:
                break
            if time.monotonic() > deadline:
                fail(f"after 30 s of scrapes: {', '.join(wrong)} not as expected: {values}; "
                     f"see {work}")
            if not served.running():
                fail(f"the demo ended while it was scraped:\n{served.log()}")
            time.sleep(0.5)
        # Nothing the wrong password asked for may have reached Prometheus.
        leaked = one_value(api, f'count({{job="{WRONG}",__name__=~"vorpa_.*"}})')
        if leaked:
            fail(f"{leaked:.0f} vorpa samples scraped with the wrong password")
        for name, value in values.items():
            print(f"{name}: {value:g}")
    finally:
        if served is not None:
            served.stop()
        if prometheus is not None:
            prometheus.terminate()
            try:
                prometheus.wait(timeout=20)
            except subprocess.TimeoutExpired:
                prometheus.kill()
                prometheus.wait(timeout=10)


if __name__ == "__main__":
    main()
