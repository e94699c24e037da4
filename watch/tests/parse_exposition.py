#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Parses vorpa_watch_print_sample's exposition, in both formats, with the
Prometheus client's own parsers, and checks every family, type, sample,
label and value against what the sample chain holds, without a job and
with one, and with the server's own families after the chain's.

usage: parse_exposition.py PATH_TO_vorpa_watch_print_sample
Exits 77 (skipped) when python3-prometheus-client is not installed.
"""

import math
import subprocess
import sys

# Debian's package is pure Python: an interpreter of another installation
# (pyenv, a virtualenv) can use it from where Debian puts it.
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"
try:
    import prometheus_client  # noqa: F401
except ImportError:
    sys.path.append(DEBIAN_PACKAGES)
try:
    from prometheus_client.parser import text_string_to_metric_families as parse_text
    from prometheus_client.openmetrics.parser import (
        text_string_to_metric_families as parse_openmetrics)
except ImportError:
    print("python3-prometheus-client is not installed: skipped")
    sys.exit(77)

# What sample_chain.h stores and sampleDescriber() says of it, as the
# exposition must show it: texts as visible UTF-8, U+FFFD for each byte that
# starts no valid sequence, controls but newline as \\xHH of their bytes.
ACTIVE_TEXT = "<img src=x onerror=alert(1)>"
TAKEN_AT = 1700000000.5

STATES = ["running", "finished", "aborted", "pending"]

# What --job gives the snapshot: the outcome, started, and finished unless
# running.  Its reason is in no label.
JOB_STATES = ["running", "succeeded", "failed", "aborted"]
JOB_STARTED = 1700000000.25
JOB_FINISHED = 1700000000.5

# (identity, parent, unit, expected, processed, state, started, finished,
#  sample_files, sample_read_bytes)
PHASES = [
    ("scan", "", "files", 120, 120, "finished", None, TAKEN_AT, 120, 1.5 * 2**20),
    ("hash", "", "bytes", 1000 << 10, 250 << 10, "running", TAKEN_AT, None, 7, 0.25 * 2**20),
    ("file", "hash", "bytes", 40 << 10, 10 << 10, "running", TAKEN_AT, None, None, None),
    ("pending", "", None, None, None, "pending", None, None, None, None),
]
ACTIVE = 1

DEFAULT_LABELS = {"job": "job\"\\\n<x>", "instance": "host:9100"}

BASE_UNITS = {"bytes", "seconds"}


def job_families(constant, openmetrics, outcome):
    """The job's families, none without an outcome."""
    if outcome is None:
        return []
    seconds = "seconds" if openmetrics else ""
    started = "vorpa_job_started_timestamp_seconds"
    finished = "vorpa_job_finished_timestamp_seconds"
    return [
        ("vorpa_job_state", "stateset" if openmetrics else "gauge", "",
         [("vorpa_job_state", dict(constant, vorpa_job_state=state), 1 if state == outcome else 0)
          for state in JOB_STATES]),
        (started, "gauge", seconds, [(started, dict(constant), JOB_STARTED)]),
        (finished, "gauge", seconds,
         [] if outcome == "running" else [(finished, dict(constant), JOB_FINISHED)]),
    ]


def expected_families(constant, openmetrics, outcome):
    """[(family name, type, unit, [(sample name, labels, value)])] in order."""
    def labels(p, **extra):
        return dict(constant, phase=PHASES[p][0], parent=PHASES[p][1], **extra)

    def per_phase(name, column, unit=""):
        return (name, "gauge", unit, [(name, labels(p), phase[column])
                                      for p, phase in enumerate(PHASES)
                                      if phase[column] is not None])

    units = []
    for phase in PHASES:
        if phase[2] is not None and phase[2] not in units:
            units.append(phase[2])
    counts = []
    for column, prefix in ((3, "vorpa_phase_expected_"), (4, "vorpa_phase_processed_")):
        for unit in units:
            name = prefix + unit
            counts.append((name, "gauge", unit if unit in BASE_UNITS and openmetrics else "",
                           [(name, labels(p), phase[column]) for p, phase in enumerate(PHASES)
                            if phase[2] == unit and phase[column] is not None]))
    states = [("vorpa_phase_state", labels(p, vorpa_phase_state=state),
               1 if phase[5] == state else 0)
              for p, phase in enumerate(PHASES) for state in STATES]
    text = [("vorpa_phase_text_info", labels(ACTIVE, value=ACTIVE_TEXT), 1)]
    seconds = "seconds" if openmetrics else ""
    return [
        ("vorpa_phases", "gauge", "", [("vorpa_phases", dict(constant), len(PHASES))]),
        ("vorpa_watch_phases_omitted", "gauge", "",
         [("vorpa_watch_phases_omitted", dict(constant), 0)]),
        *job_families(constant, openmetrics, outcome),
        *counts,
        ("vorpa_phase_state", "stateset" if openmetrics else "gauge", "", states),
        ("vorpa_phase_active", "gauge", "",
         [("vorpa_phase_active", labels(p), 1 if p == ACTIVE else 0)
          for p in range(len(PHASES))]),
        per_phase("vorpa_phase_started_timestamp_seconds", 6, seconds),
        per_phase("vorpa_phase_finished_timestamp_seconds", 7, seconds),
        per_phase("sample_files", 8),
        per_phase("sample_read_bytes", 9, "bytes" if openmetrics else ""),
        ("vorpa_phase_text", "info", "", text) if openmetrics
        else ("vorpa_phase_text_info", "gauge", "", text),
    ]


# What --server-stats records: requests answered after 0.005 s (a bucket's
# bound, which counts in that bucket), 10 s and 0.25 s, one call to the
# source of 10 s, 1 request in flight, 2 connections open.
BUCKETS = [("0.001", 0), ("0.005", 1), ("0.01", 1), ("0.05", 1), ("0.1", 1), ("0.25", 2),
           ("0.5", 2), ("1", 2), ("5", 2), ("+Inf", 3)]


def server_families(openmetrics):
    """The server's families, as a server writes them after the chain's."""
    seconds = "seconds" if openmetrics else ""
    duration = "vorpa_watch_request_duration_seconds"
    snapshot = "vorpa_watch_snapshot_seconds"
    requests = "vorpa_watch_requests_total"
    return [
        ("vorpa_watch_requests", "counter", "",
         [(requests, {"code": "200"}, 2), (requests, {"code": "404"}, 1)]),
        (duration, "histogram", seconds,
         [(duration + "_bucket", {"le": le}, count) for le, count in BUCKETS]
         + [(duration + "_sum", {}, 10.255), (duration + "_count", {}, 3)]),
        (snapshot, "summary", seconds,
         [(snapshot + "_sum", {}, 10), (snapshot + "_count", {}, 1)]),
        ("vorpa_watch_requests_in_flight", "gauge", "",
         [("vorpa_watch_requests_in_flight", {}, 1)]),
        ("vorpa_watch_connections_open", "gauge", "",
         [("vorpa_watch_connections_open", {}, 2)]),
    ]


def same_value(got, wanted):
    return got == wanted or (math.isnan(got) and math.isnan(wanted))


def check(printer, format_name, arguments, constant, outcome=None, server=False):
    if outcome is not None:
        arguments = arguments + ["--job", outcome]
    if server:
        arguments = arguments + ["--server-stats"]
    run = subprocess.run([printer, format_name] + arguments, capture_output=True, check=True)
    text = run.stdout.decode("utf-8")  # strict: the exposition is UTF-8
    openmetrics = format_name == "openmetrics"
    parse = parse_openmetrics if openmetrics else parse_text
    got = list(parse(text))
    wanted = expected_families(constant, openmetrics, outcome)
    if server:
        wanted += server_families(openmetrics)
    failures = []
    where = f"{format_name} {arguments}"
    shape = [(f.name, f.type, f.unit) for f in got]
    if shape != [(name, typ, unit) for name, typ, unit, _ in wanted]:
        failures.append(f"{where}: families {shape}")
        return failures
    for family, (name, _, _, samples) in zip(got, wanted):
        if not family.documentation:
            failures.append(f"{where}: {name} has no HELP")
        got_samples = [(s.name, s.labels, s.value) for s in family.samples]
        if len(got_samples) != len(samples):
            failures.append(f"{where}: {name} has {len(got_samples)} samples, "
                            f"wanted {len(samples)}")
            continue
        for got_sample, wanted_sample in zip(got_samples, samples):
            if (got_sample[:2] != wanted_sample[:2]
                    or not same_value(got_sample[2], wanted_sample[2])):
                failures.append(f"{where}: got {got_sample!r}, wanted {wanted_sample!r}")
    if openmetrics != text.endswith("# EOF\n"):
        failures.append(f"{where}: ends {text[-20:]!r}")
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    printer = sys.argv[1]
    failures = []
    for format_name in ("text", "openmetrics"):
        failures += check(printer, format_name, [], DEFAULT_LABELS)
        failures += check(printer, format_name, ["--label", "region=eu \"west\""],
                          {"region": "eu \"west\""})
        # A job that failed, and one still running, which has no end yet.
        for outcome in ("failed", "running"):
            failures += check(printer, format_name, [], DEFAULT_LABELS, outcome)
        failures += check(printer, format_name, ["--label", "region=eu"], {"region": "eu"},
                          "succeeded")
        failures += check(printer, format_name, [], DEFAULT_LABELS, server=True)
    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
