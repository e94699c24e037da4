#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""vorpa-demo pushing to Debian's Pushgateway, which a real Prometheus
server scrapes every second with honor_labels: after each demo has exited,
Prometheus still has its final state from the gateway.

  - a good run (exit 0): its hash phase finished, every phase processed to
    its total, and vorpa_job_last_success_timestamp_seconds within the run;
  - a run that fails (exit 1, a manifest that cannot be written) and one
    ended by SIGINT (exit 130): vorpa_job_last_failure_timestamp_seconds
    within the run, and no success timestamp;
  - a push to a closed port: the run takes no longer than one without
    --push, exits 0, and says so once, then once for the final push.

  pushgateway_push.py DEMO WORKDIR

Every wait is bounded; the gateway, Prometheus and the demos are stopped
however it ends.  Exits 1 with what is wrong when a check fails."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from prometheus_scrape import free_port, query, start_prometheus, stop_prometheus, wait_ready  # noqa: E402,E501
from served_demo import end_on_sigterm  # noqa: E402

# Slow enough that several pushes come while the job runs.
SMALL_JOB = ["--plain", "--files", "20", "--mib", "8", "--max-rate", "8"]


def fail(message):
    print(f"pushgateway_push: {message}", file=sys.stderr)
    sys.exit(1)


class Gateway:
    """Debian's prometheus-pushgateway on a free loopback port, in memory."""

    def __init__(self, work):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        with open(os.path.join(work, "pushgateway.log"), "w", encoding="utf-8") as log:
            self.process = subprocess.Popen(
                ["prometheus-pushgateway", f"--web.listen-address=127.0.0.1:{self.port}",
                 "--persistence.file="],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        wait_ready(self.url, self.process, 30)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


class Run:
    """One demo run to its end (or SIGINT after interrupt_after seconds),
    with its exit status, stderr and the Unix times around it."""

    def __init__(self, demo, work, name, args, interrupt_after=None):
        self.log_path = os.path.join(work, f"{name}.err")
        self.began = time.time()
        with open(self.log_path, "w", encoding="utf-8", errors="replace") as log:
            process = subprocess.Popen([demo, *args], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=log)
            try:
                if interrupt_after is not None:
                    time.sleep(interrupt_after)
                    process.send_signal(signal.SIGINT)
                self.status = process.wait(timeout=120)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait(timeout=10)
        self.ended = time.time()
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            self.stderr = log.read()

    def expect_status(self, status):
        if self.status != status:
            fail(f"{self.log_path}: exit status {self.status}, not {status}:\n{self.stderr}")


def push_args(gateway_url, job, interval="0.5"):
    return ["--push", gateway_url, "--push-job", job, "--push-interval", interval,
            "--label", "task=push-check"]


def wait_for(api, checks, seconds):
    """Queries each (promql, good(values)) until all are good; the values
    are lists, one per sample.  Fails naming those that never were."""
    deadline = time.monotonic() + seconds
    while True:
        values = {promql: list(query(api, promql).values()) for promql, _ in checks}
        wrong = [promql for promql, good in checks if not good(values[promql])]
        if not wrong:
            return values
        if time.monotonic() > deadline:
            fail(f"after {seconds} s: {wrong} not as expected: {values}")
        time.sleep(0.5)


def within(run):
    # The demo's timestamps have milliseconds; the clocks are the same.
    return lambda values: len(values) == 1 and run.began - 0.01 <= values[0] <= run.ended + 0.01


def main():
    end_on_sigterm("pushgateway_push")
    if len(sys.argv) != 3:
        fail("usage: pushgateway_push.py DEMO WORKDIR")
    demo, work = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    gateway = None
    prometheus = None
    try:
        gateway = Gateway(work)
        prometheus, api = start_prometheus(
            work, "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
            "scrape_configs:\n  - job_name: pushgateway\n    honor_labels: true\n"
            f"    static_configs:\n      - targets: ['127.0.0.1:{gateway.port}']\n")

        good = Run(demo, work, "good", [*SMALL_JOB, *push_args(gateway.url, "push-good")])
        good.expect_status(0)
        if "pushed the final state (success)" not in good.stderr:
            fail(f"the good run did not say it pushed its final state:\n{good.stderr}")
        job = 'job="push-good"'
        success = f'vorpa_job_last_success_timestamp_seconds{{{job}}}'
        values = wait_for(api, [
            (f'vorpa_phase_state{{{job},phase="hash",vorpa_phase_state="finished"}}',
             lambda v: v == [1]),
            (f'vorpa_phase_processed_bytes{{{job},phase="hash"}}'
             f' - vorpa_phase_expected_bytes{{{job},phase="hash"}}', lambda v: v == [0]),
            (f'vorpa_phase_finished_timestamp_seconds{{{job},phase="manifest"}}',
             within(good)),
            (success, within(good)),
            (f'vorpa_job_last_failure_timestamp_seconds{{{job}}}', lambda v: v == []),
        ], 30)
        print(f"good run ({good.began:.3f} to {good.ended:.3f}): hash phase finished, success "
              f"timestamp {values[success][0]:.3f}, read from Prometheus after the demo exited")

        failed = Run(demo, work, "failed", [*SMALL_JOB, "--manifest",
                                            os.path.join(work, "no-such-dir", "m.json"),
                                            *push_args(gateway.url, "push-failed")])
        failed.expect_status(1)
        interrupted = Run(demo, work, "interrupted",
                          ["--plain", "--files", "20", "--mib", "64", "--max-rate", "8",
                           *push_args(gateway.url, "push-interrupted")], interrupt_after=2)
        interrupted.expect_status(130)
        for run, name in ((failed, "push-failed"), (interrupted, "push-interrupted")):
            wait_for(api, [
                (f'vorpa_job_last_failure_timestamp_seconds{{job="{name}"}}', within(run)),
                (f'vorpa_job_last_success_timestamp_seconds{{job="{name}"}}', lambda v: v == []),
            ], 30)
            print(f"{name}: exit {run.status}, failure timestamp within the run")

        # A closed port: the run is not slowed, and says so once per streak.
        closed = f"http://127.0.0.1:{free_port()}"
        quiet = Run(demo, work, "quiet", SMALL_JOB)
        quiet.expect_status(0)
        refused = Run(demo, work, "refused", [*SMALL_JOB, *push_args(closed, "x", "0.1")])
        refused.expect_status(0)
        quiet_s, refused_s = quiet.ended - quiet.began, refused.ended - refused.began
        if refused_s > quiet_s + 1.0:
            fail(f"pushing to a closed port took the run from {quiet_s:.2f} s to {refused_s:.2f} s")
        lines = refused.stderr.splitlines()
        streak = [line for line in lines if "cannot push to" in line]
        final = [line for line in lines if "the final push to" in line]
        if len(streak) != 1 or "Connection refused" not in streak[0] or len(final) != 1:
            fail(f"a closed port should be reported once, then the final push:\n{refused.stderr}")
        print(f"closed port: {refused_s:.2f} s against {quiet_s:.2f} s without --push; "
              f"reported once: {streak[0]}")
    finally:
        if prometheus is not None:
            stop_prometheus(prometheus)
        if gateway is not None:
            gateway.stop()


if __name__ == "__main__":
    main()
