#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two vorpa-demo processes, standing for two machines, each serving its
progress on a loopback port, scraped every second by a real Prometheus
server.  Through Prometheus's HTTP API it checks that
vorpa_phase_processed_bytes grows while the jobs run, that the README's
queries (a phase's fraction done, its time left, the bytes of a phase
summed over machines) give what the demos' /progress.json says, and that
at the end the processed counts of the two processes add up to their
totals.

  prometheus_scrape.py DEMO WORKDIR

Every wait is bounded; the demos and Prometheus are stopped however it ends.
Exits 1 with what is wrong when a check fails."""

import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

URL_LINE = re.compile(r"serving progress at (http://127\.0\.0\.1:(\d+)/)")
JOB = "vorpa-demo"


def fail(message):
    print(f"prometheus_scrape: {message}", file=sys.stderr)
    sys.exit(1)


def free_port():
    """A port free now; the demos bind it a moment later, which loopback on
    a CI machine allows."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Demo:
    """One demo process; its stderr is kept, and the port it serves on read
    from it."""

    def __init__(self, demo, machine, port, log_path):
        self.log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.port = None
        self.found = threading.Event()
        self.lingering = threading.Event()
        # Slow enough that Prometheus sees the hash phase move for seconds;
        # the linger leaves the final state to be scraped.
        self.process = subprocess.Popen(
            [demo, "--plain", "--files", "40", "--mib", "48", "--max-rate", "4",
             "--serve", f"127.0.0.1:{port}", "--linger", "6", "--label", f"machine={machine}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            self.log.write(line)
            self.log.flush()
            if "serving the final state" in line:
                self.lingering.set()
            match = URL_LINE.search(line)
            if match and self.port is None:
                self.port = int(match.group(2))
                self.found.set()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.log.close()


# The README's queries, for the hash phase of this job.
FRACTION_QUERY = (f'vorpa_phase_processed_bytes{{job="{JOB}", phase="hash"}}\n'
                  f'  / vorpa_phase_expected_bytes{{job="{JOB}", phase="hash"}}')
ETA_QUERY = (f'(vorpa_phase_expected_bytes{{job="{JOB}", phase="hash"}}\n'
             f'   - vorpa_phase_processed_bytes{{job="{JOB}", phase="hash"}})\n'
             f'  / (vorpa_phase_processed_bytes{{job="{JOB}", phase="hash"}}\n'
             f'     / (time() - vorpa_phase_started_timestamp_seconds{{job="{JOB}", phase="hash"}}))')
SUM_QUERY = f'sum by (phase) (vorpa_phase_processed_bytes{{job="{JOB}", phase="hash"}})'


def query(api, promql, at=None):
    """The instant vector of promql (at Unix time at, else now), as
    {instance: value}."""
    parameters = {"query": promql}
    if at is not None:
        parameters["time"] = f"{at:.3f}"
    url = f"{api}/api/v1/query?" + urllib.parse.urlencode(parameters)
    with urllib.request.urlopen(url, timeout=5) as response:
        body = json.load(response)
    if body.get("status") != "success":
        fail(f"query {promql!r} failed: {body}")
    return {item["metric"].get("instance", ""): float(item["value"][1])
            for item in body["data"]["result"]}


def progress(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/progress.json", timeout=5) as response:
        return json.load(response)


def hash_phase(snapshot):
    """The hash phase of a /progress.json, and its counts in bytes.  Until
    the scan has ended the phase waits with no information, so no unit:
    it has done nothing of nothing yet."""
    for phase in snapshot["phases"]:
        if phase["identity"] == "hash":
            unit = phase["count_unit"]
            if unit is None and phase["stage"] == "pending":
                return phase, 0, 0
            if unit is None or unit["name"] != "bytes":
                fail(f"the hash phase counts {unit}, not bytes")
            shift = 2 ** unit["shift"]
            done = phase["processed"] if phase["processed"] is not None else 0
            return phase, (phase["total"] or 0) * shift, done * shift
    fail("no hash phase in /progress.json")
    return None


def check_midway(api, one, instance):
    """Fraction done and time left of the hash phase, from Prometheus at the
    moment of a /progress.json, against what that says.  Prometheus holds
    the scrape before that moment, up to a second older: the tolerances
    allow for one second of progress."""
    deadline = time.monotonic() + 60
    while True:
        snapshot = progress(one.port)
        phase, total, done = hash_phase(snapshot)
        # Prometheus hands new targets to its scrapers seconds after it is
        # ready: the moment must come after it has scraped the phase.
        if phase["stage"] == "running" and phase["started_at"] is not None and \
                0.1 * total < done < 0.8 * total and instance in query(api, FRACTION_QUERY):
            break
        if time.monotonic() > deadline:
            fail(f"{instance}: the hash phase never ran midway: {phase}")
        time.sleep(0.2)
    at = snapshot["taken_at"]
    time.sleep(2.5)  # for a scrape after that moment
    fraction = query(api, FRACTION_QUERY, at).get(instance)
    eta = query(api, ETA_QUERY, at).get(instance)
    wanted_fraction = done / total
    elapsed = at - phase["started_at"]
    wanted_eta = (total - done) / (done / elapsed)
    second = 4 * 2**20 / total  # a second of progress at --max-rate 4, as a fraction
    if fraction is None or abs(fraction - wanted_fraction) > 1.5 * second:
        fail(f"{instance}: fraction done {fraction}, /progress.json says {wanted_fraction:.3f}")
    if eta is None or abs(eta - wanted_eta) > 1.5 + 0.35 * wanted_eta:
        fail(f"{instance}: time left {eta} s, /progress.json says {wanted_eta:.1f} s")
    print(f"{instance}: midway, fraction done {fraction:.3f} (JSON {wanted_fraction:.3f}), "
          f"time left {eta:.1f} s (JSON {wanted_eta:.1f} s)")


def wait_ready(api, process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail(f"prometheus exited with {process.returncode}")
        try:
            with urllib.request.urlopen(f"{api}/-/ready", timeout=2) as response:
                if response.status == 200:
                    return
        except OSError:
            pass
        time.sleep(0.2)
    fail(f"prometheus not ready after {seconds} s")


def start_prometheus(work, config_text, port=None):
    """A Prometheus server on loopback (port, or a free one) with the
    configuration config_text, its data and log in work.  Returns the
    process and its API's URL once it is ready; stop it with
    stop_prometheus() however the check ends."""
    port = port or free_port()
    config = os.path.join(work, "prometheus.yml")
    with open(config, "w", encoding="utf-8") as out:
        out.write(config_text)
    api = f"http://127.0.0.1:{port}"
    with open(os.path.join(work, "prometheus.log"), "w", encoding="utf-8") as log:
        process = subprocess.Popen(
            ["prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={os.path.join(work, 'tsdb')}",
             f"--web.listen-address=127.0.0.1:{port}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_ready(api, process, 60)
    except BaseException:
        stop_prometheus(process)
        raise
    return process, api


def stop_prometheus(process):
    """SIGTERM, then SIGKILL after 20 s; waits for it."""
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


def main():
    if len(sys.argv) != 3:
        fail("usage: prometheus_scrape.py DEMO WORKDIR")
    demo, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    demos = []
    prometheus = None
    try:
        # Prometheus first, so that it scrapes the jobs from their start.
        ports = [free_port() for _ in range(3)]
        targets = [f"127.0.0.1:{port}" for port in ports[1:]]
        prometheus, api = start_prometheus(
            work, "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
            f"scrape_configs:\n  - job_name: {JOB}\n    static_configs:\n"
            f"      - targets: {json.dumps(targets)}\n", ports[0])

        demos = [Demo(demo, machine, port, os.path.join(work, f"demo-{machine}.err"))
                 for machine, port in zip(("a", "b"), ports[1:])]
        for one in demos:
            if not one.found.wait(60):
                fail(f"a demo printed no URL; see {one.log.name}")

        # While the jobs run: each process's processed count, summed over
        # its phases, must take several growing values.
        check_midway(api, demos[0], targets[0])
        processed = f'sum by (instance) (vorpa_phase_processed_bytes{{job="{JOB}"}})'
        seen = {target: [] for target in targets}
        deadline = time.monotonic() + 120
        while not all(one.lingering.is_set() for one in demos):
            if time.monotonic() > deadline:
                fail("the jobs ran longer than 120 s")
            if any(one.process.poll() is not None for one in demos):
                fail("a demo ended before it served its final state; see its log in " + work)
            for instance, value in query(api, processed).items():
                if instance in seen and (not seen[instance] or seen[instance][-1] != value):
                    seen[instance].append(value)
            time.sleep(0.5)
        for instance, values in seen.items():
            growing = all(a < b for a, b in zip(values, values[1:]))
            if len(values) < 3 or not growing:
                fail(f"{instance}: processed did not grow while the job ran: {values}")
            print(f"{instance}: processed grew through {len(values)} values to {values[-1]:.0f}")

        # The final state, served while the demos linger: once Prometheus
        # has scraped it, the processed counts of both processes add up to
        # their totals.
        done_query = f'sum({{__name__=~"vorpa_phase_processed_.+", job="{JOB}"}})'
        total_query = f'sum({{__name__=~"vorpa_phase_expected_.+", job="{JOB}"}})'
        count_query = f'count(count by (instance) (vorpa_phases{{job="{JOB}"}}))'
        hash_bytes = sum(hash_phase(progress(one.port))[2] for one in demos)
        deadline = time.monotonic() + 5
        while True:
            done = query(api, done_query).get("", -1)
            planned = query(api, total_query).get("", -2)
            instances = query(api, count_query).get("", 0)
            summed = query(api, SUM_QUERY).get("", -1)
            if (done == planned and planned > 0 and instances == 2 and summed == hash_bytes) or \
                    time.monotonic() > deadline:
                break
            time.sleep(0.25)
        if instances != 2:
            fail(f"{instances} processes scraped, not 2")
        if done != planned or planned <= 0:
            fail(f"at the end, processed {done} over both processes, but the totals are {planned}")
        print(f"at the end: processed {done:.0f} = total {planned:.0f} over both processes")
        if summed != hash_bytes:
            fail(f"the hash phase's bytes summed over machines: {summed}, "
                 f"/progress.json of both says {hash_bytes}")
        print(f"at the end: hash read {summed:.0f} bytes over both machines, as /progress.json says")
        for one in demos:
            if one.process.wait(timeout=30) != 0:
                fail(f"a demo exited with {one.process.returncode}; see {one.log.name}")
    finally:
        for one in demos:
            one.stop()
        if prometheus is not None:
            stop_prometheus(prometheus)


if __name__ == "__main__":
    main()
