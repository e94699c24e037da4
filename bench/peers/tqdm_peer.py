#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tqdm beside the C++ peers, timed with the timeit module: the same lap of
10000 counter values, update(1) once per value, and reads of t.n with the
count at half a lap.  Its floor is the cheapest call Python has: a bound
method that does nothing, on a small object of its own class.

  /usr/bin/python3 bench/peers/tqdm_peer.py --case tqdm/update --min-time 0.2
  /usr/bin/python3 bench/peers/tqdm_peer.py --all --min-time 0.0001   # each once
  .../tqdm_peer.py --case tqdm/update --calls 100000   # exactly that many calls

Prints one JSON object per case: its name, nanoseconds per call, calls.
With --calls it times nothing and only makes the calls, for callgrind to
count the instructions; the setup is the same for every case and every
count, so that a run with --calls 0 is the baseline to subtract.
"""

import argparse
import json
import os
import sys
import timeit

# tqdm's Debian package goes to the system interpreter's dist-packages;
# another interpreter of the same version can still load it from there.
try:
    import tqdm
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    import tqdm

LAP = 10000  # peers::kLap, the same lap as the C++ peers


class Floor:
    """A small object with a method that does nothing and one attribute."""

    def __init__(self):
        self.n = 0

    def update(self, n):
        pass


def make_timers(devnull):
    """One timeit.Timer per case; each timeit(number=LAP) call is one lap.
    The bar being updated starts each lap from 0 in the timer's setup, as
    the C++ peers wrap, but outside the timed region."""
    updated = tqdm.tqdm(total=LAP, file=devnull)
    read = tqdm.tqdm(total=LAP, file=devnull)
    for _ in range(LAP // 2):
        read.update(1)
    floor = Floor()
    timers = {
        "tqdm/update": timeit.Timer("t.update(1)", setup="t.reset(total=LAP)",
                                    globals={"t": updated, "LAP": LAP}),
        "tqdm/read": timeit.Timer("t.n", globals={"t": read}),
        "python_noop/update": timeit.Timer("p.update(1)", globals={"p": floor}),
        "python_noop/read": timeit.Timer("p.n", globals={"p": floor}),
    }
    # What each case must leave behind: (object, its count after the case).
    checks = {
        "tqdm/update": (updated, LAP),
        "tqdm/read": (read, LAP // 2),
        "python_noop/update": (floor, 0),
        "python_noop/read": (floor, 0),
    }
    return timers, checks, (updated, read)


def run_case(timer, min_time):
    """Laps until min_time has passed; nanoseconds per call and calls."""
    laps, elapsed = 0, 0.0
    while laps == 0 or elapsed < min_time:
        elapsed += timer.timeit(number=LAP)
        laps += 1
    return elapsed * 1e9 / (laps * LAP), laps * LAP


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    cases = ("tqdm/update", "tqdm/read", "python_noop/update", "python_noop/read")
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--case", choices=cases)
    which.add_argument("--all", action="store_true")
    which.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--min-time", type=float, default=0.2)
    parser.add_argument("--calls", type=int, help="make exactly this many calls, a multiple "
                        f"of {LAP}, and time nothing")
    args = parser.parse_args()
    if args.list:
        print("\n".join(cases))
        return 0
    if args.calls is not None and (args.calls < 0 or args.calls % LAP or args.all):
        parser.error(f"--calls takes one --case and a multiple of {LAP}")

    failed = False
    with open(os.devnull, "w", encoding="utf-8") as devnull:
        timers, checks, bars = make_timers(devnull)
        for case in cases if args.all else (args.case,):
            if args.calls is not None:
                for _ in range(args.calls // LAP):
                    timers[case].timeit(number=LAP)
                continue
            ns, calls = run_case(timers[case], args.min_time)
            peer, count = checks[case]
            error = None if peer.n == count else f"count {peer.n}, expected {count}"
            failed = failed or error is not None
            print(json.dumps({"name": case, "ns_per_call": ns, "calls": calls,
                              "python": sys.version.split()[0], "tqdm": tqdm.__version__,
                              "error": error}))
        for bar in bars:
            bar.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
