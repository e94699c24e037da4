#!/usr/bin/env python3
"""Parses vorpa_watch_print_sample's exposition, in both formats, with the
Prometheus client's own parsers, and checks every family, type, sample,
label and value against what the sample chain holds.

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

# What sample_chain.h stores, as the exposition must show it: texts as
# UTF-8 with U+FFFD for each byte that starts no valid sequence.
HOSTILE = [
    "<img src=x onerror=alert(1)>",
    "</script><script>alert(2)</script>",
    "quote \" backslash \\ newline \n end",
    "label\"} 1\nvorpa_injected{x=\"",
    "\ufffd\ufffd not UTF-8 \ufffd",
    "\x1b[31mred\x1b[0m \r carriage",
    "caf\u00e9 \u65e5\u672c \U0001f4c1",
    "",
]

# position: (id, parent, total, processed, status, ints, doubles, texts)
PHASES = [
    (1, "", 120, 120, 4, [120], [1.5], []),
    (2, "", 1000, 250, 1, [7, -3], [0.25, -1e300], HOSTILE),
    (5, "1", 40, 10, 1, [], [], HOSTILE[:1]),
    (4, "", -1, -1, 5, [], [], []),
]
ACTIVE = 1

DEFAULT_LABELS = {"job": "job\"\\\n<x>", "instance": "host:9100"}

TEXT_HELP = ("1 for each text field of the phase, by index; \"value\" is the text, "
             "U+FFFD for each byte that is not UTF-8.")


def expected_families(constant, openmetrics):
    """[(family name, type, [(sample name, labels, value)])] in order."""
    def labels(position, **extra):
        phase = PHASES[position]
        return dict(constant, position=str(position), id=str(phase[0]), parent=phase[1],
                    **extra)

    def gauges(name, value, skip_unset=False):
        return (name, "gauge", [(name, labels(p), value(p, PHASES[p]))
                                for p in range(len(PHASES))
                                if not (skip_unset and value(p, PHASES[p]) == -1)])

    def fields(name, column):
        return (name, "gauge", [(name, labels(p, index=str(i)), v)
                                for p, phase in enumerate(PHASES)
                                for i, v in enumerate(phase[column])])

    texts = [("vorpa_phase_text_info", labels(p, index=str(i), value=t), 1)
             for p, phase in enumerate(PHASES) for i, t in enumerate(phase[7])]
    return [
        ("vorpa_phases", "gauge", [("vorpa_phases", dict(constant), len(PHASES))]),
        gauges("vorpa_phase_expected", lambda p, phase: phase[2], skip_unset=True),
        gauges("vorpa_phase_processed", lambda p, phase: phase[3], skip_unset=True),
        gauges("vorpa_phase_status", lambda p, phase: phase[4]),
        gauges("vorpa_phase_active", lambda p, phase: 1 if p == ACTIVE else 0),
        fields("vorpa_phase_int", 5),
        fields("vorpa_phase_double", 6),
        ("vorpa_phase_text", "info", texts) if openmetrics
        else ("vorpa_phase_text_info", "gauge", texts),
    ]


def same_value(got, wanted):
    return got == wanted or (math.isnan(got) and math.isnan(wanted))


def check(printer, format_name, arguments, constant):
    run = subprocess.run([printer, format_name] + arguments, capture_output=True, check=True)
    text = run.stdout.decode("utf-8")  # strict: the exposition is UTF-8
    openmetrics = format_name == "openmetrics"
    parse = parse_openmetrics if openmetrics else parse_text
    got = list(parse(text))
    wanted = expected_families(constant, openmetrics)
    failures = []
    where = f"{format_name} {arguments}"
    if [(f.name, f.type) for f in got] != [(name, typ) for name, typ, _ in wanted]:
        failures.append(f"{where}: families {[(f.name, f.type) for f in got]}")
        return failures
    for family, (name, _, samples) in zip(got, wanted):
        if not family.documentation:
            failures.append(f"{where}: {name} has no HELP")
        if name.startswith("vorpa_phase_text") and family.documentation != TEXT_HELP:
            failures.append(f"{where}: {name} HELP {family.documentation!r}")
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
    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
