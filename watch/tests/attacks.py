#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Hostile clients against the sample server, one attack at a time, each on
a fresh server, while a legitimate client fetches /metrics.

    attacks.py [--json OUT] [--work DIR] [--only NAME...] [--report-only]
               [--seconds S] -- SERVER_COMMAND...

SERVER_COMMAND is the sample server (vorpa_watch_sample_server); the script
adds --phases where an attack needs big bodies, and --web-config where it
needs basic auth or TLS (attack_setups.py makes the keys, certificates and
password hash in DIR, by default a temporary directory).  For each attack
it starts the server, fetches /metrics once (so that the cached snapshot,
and under basic auth the legitimate password's check, are in the figure
before), reads the server's VmRSS (a row whose bar is in bodies first
fetches one and waits 3 s, until the snapshot it came from is let go),
then runs the attack for S seconds (8) while the legitimate client
fetches /metrics every 200 ms on a connection of its own, over TLS and
with the right password where the server wants them (a response not
complete within 5 s counts as 5 s and as a failure), and VmRSS is
sampled every 100 ms.  Then it closes the server's stdin with the
attackers still connected and reads the "stop: X s" the server prints.
A server that has not exited 15 s later gets its attackers taken away, and
15 s after that it is killed.

The attacks (attackers.py holds the clients):
  slowloris        100 connections, one header byte every 3 s
  idle             2,000 connections opened and left open
  events           50 /events streams, read
  unread-metrics   8 clients ask for /metrics at 10,000 phases and never read
  ranges           4 clients in a loop: a Range of 2,000 ranges "0-"
  brotli           8 clients in a loop: Accept-Encoding: br at 10,000 phases
  password-flood   basic auth: 3,000 connections in 3 s, each a wrong
                   password, closed without reading; the legitimate client
                   goes on 5 s after the flood, and must be answered then as
                   during it, not once bcrypt has run for every client gone
  wrong-passwords  basic auth: 64 clients in a loop, each a wrong password,
                   waiting for its 401; the legitimate password passed once
                   before, and must not queue behind their checks
  idle-tls         TLS: 4,000 connections that send nothing, not even a
                   ClientHello, 2,000 from each of 127.0.0.2 and 127.0.0.3
                   (one address may hold half the server's connections);
                   the legitimate client speaks TLS
  unread-json      150 clients ask for /progress.json at 20,000 phases
                   (12.7 MB) and never read
  tls-handshakes   TLS with an RSA-4096 key: 128 loops of handshakes and
                   nothing more, from 127.0.0.2; the legitimate client speaks
                   TLS from 127.0.0.1 (handshakes wait their turn by address)
  one-address      5,000 idle connections from 127.0.0.2 (all 127.0.0.0/8
                   is the loopback on Linux: the row first checks that
                   127.0.0.2 reaches the server on 127.0.0.1); the
                   legitimate client comes from 127.0.0.1

Bars (an attack passes when it meets all of them): every legitimate fetch
answered, within 1 s; the peak VmRSS within 50 MiB of the figure before
(unread-json: within two of its bodies, as fetched before the attack);
tls-handshakes: the legitimate median under 0.2 s as well (see
TLS_MEDIAN_BAR); stop within 1 s and exit status 0; and what the attack
itself checks (the Range answers).  Each bar missed is printed as
"FAIL ATTACK: what was measured (bar: ...)".  The script exits 1 when an
attack fails, unless --report-only is given; 2 when it cannot run (a server
that does not start, no openssl or bcrypt for the keys, 127.0.0.2 that does
not reach the server).

The script raises its own RLIMIT_NOFILE for the idle connections (up to
the hard limit; one-address needs about 5,000 descriptors here and 4,096
in the server), and the server inherits the raised limit.  A server whose
VmRSS passes 4 GiB is killed, so that an attack cannot take the machine
down with it.  On SIGTERM the script kills the server it runs and closes
every attacker's socket before it exits.

Python's standard library only."""

import argparse
import collections
import json
import resource
import signal
import socket
import statistics
import sys
import tempfile
import threading
import time

import raw_http
from attack_setups import Setups, attacker_tls_context
from attackers import (Crowd, Flood, HandshakeLoops, Repeaters, Tally, events_session,
                       get_request, idle_session, judge_compressed, judge_whole_body,
                       slowloris_session, unread_session, wrong_password_judge)

ATTACK_SECONDS = 8.0
LEGIT_PERIOD = 0.2
LEGIT_TIMEOUT = 5.0
WARMUP_TIMEOUT = 60.0
STOP_WAIT = 15.0
SAMPLE_SECONDS = 0.1
BODY_SETTLE_SECONDS = 3.0
RSS_CAP_KIB = 4 << 20

BAR_LATENCY = 1.0
BAR_RSS_KIB = 50 << 10
BAR_STOP = 1.0


# ---- The attacks -------------------------------------------------------------

# start(address, tally, setup) starts the attackers; server names the setup
# (attack_setups.KINDS); checks are (tally key, message): the row fails when
# the attackers counted that key.  The bars a row may change: rss_bar_kib
# in place of BAR_RSS_KIB; rss_bodies (path, count): the growth must stay
# under count bodies of path, as fetched before the attack;
# median_bar: the legitimate median must stay under it as well.
Attack = collections.namedtuple(
    "Attack", "name summary phases start checks server rss_bar_kib rss_bodies median_bar",
    defaults=("plain", None, None, None))

# Where the attack from another address comes from: all of 127.0.0.0/8 is
# the loopback on Linux, so that 127.0.0.2 reaches a server on 127.0.0.1
# while the legitimate client's connections come from 127.0.0.1.
OTHER_SOURCE = "127.0.0.2"
OTHER_SOURCES = [OTHER_SOURCE, "127.0.0.3"]

# The legitimate TLS client's median under handshake loops.  An unloaded
# fetch over TLS with an RSA-4096 key takes about 13 ms here; a server that
# keeps handshakes from starving the rest answers within a few handshakes'
# time, well under this, while one whose single loop signs every handshake
# in turn (about 7.7 ms each) makes the legitimate handshake wait behind all
# 128: a median of 0.61 s to 0.99 s, the slowest just under the 1 s bar,
# hence this one.
TLS_MEDIAN_BAR = 0.2


def range_request(address):
    ranges = b"bytes=" + b",".join([b"0-"] * 2000)
    return get_request(address, extra=b"Range: " + ranges + b"\r\n")


def need_descriptors(count):
    """Raises HttpError unless this process may open count descriptors and
    some to spare (the server inherits the same limit)."""
    soft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    if soft != resource.RLIM_INFINITY and soft < count + 1000:
        raise raw_http.HttpError("RLIMIT_NOFILE is %d here, under the %d this attack needs"
                                 % (soft, count + 1000))


def idle_crowd(count, source=None):
    def start(address, tally, setup):
        need_descriptors(count)
        return Crowd(address, tally, count, idle_session, source=source)
    return start


class Together:
    """Attacks started as one: end() ends each."""

    def __init__(self, attacks):
        self._attacks = attacks

    def end(self):
        for attack in self._attacks:
            attack.end()


def reaches_from(address, sources):
    """Raises HttpError unless a connection from each of sources reaches the
    server at address, which listens on 127.0.0.1."""
    if address[0] != "127.0.0.1":
        raise raw_http.HttpError("the server listens on %s, not 127.0.0.1" % address[0])
    for source in sources:
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
                probe.settimeout(5)
                probe.bind((source, 0))
                probe.connect(address)
        except OSError as error:
            raise raw_http.HttpError("%s does not reach %s:%d: %s"
                                     % (source, address[0], address[1], error)) from None


def from_other_address(address, tally, setup):
    """5,000 idle connections from OTHER_SOURCE, once one from there is
    seen to reach the server; raises HttpError when it cannot."""
    reaches_from(address, [OTHER_SOURCE])
    return idle_crowd(5000, OTHER_SOURCE)(address, tally, setup)


def idle_tls_crowds(address, tally, setup):
    """4,000 idle connections, 2,000 from each of OTHER_SOURCES."""
    reaches_from(address, OTHER_SOURCES)
    need_descriptors(4000)
    return Together([Crowd(address, tally, 2000, idle_session, source=source)
                     for source in OTHER_SOURCES])


def handshake_loops(address, tally, setup):
    """128 loops of handshakes from OTHER_SOURCE."""
    reaches_from(address, [OTHER_SOURCE])
    return HandshakeLoops(address, tally, 128, attacker_tls_context(), source=OTHER_SOURCE)


ATTACKS = [
    Attack("slowloris", "100 connections, one header byte every 3 s", 0,
           lambda address, tally, setup: Crowd(address, tally, 100, slowloris_session(address)),
           ()),
    Attack("idle", "2,000 connections opened and left open", 0,
           idle_crowd(2000), ()),
    Attack("events", "50 /events streams, read", 0,
           lambda address, tally, setup: Crowd(address, tally, 50, events_session(address)),
           ()),
    # No reconnect: each new request would hold a body of its own, and the
    # attack is eight bodies held, not a flood.  The small receive buffer
    # keeps the kernel from taking megabytes of each off the server.
    Attack("unread-metrics",
           "8 clients ask for /metrics at 10,000 phases (7.6 MB) and never read", 10000,
           lambda address, tally, setup: Crowd(address, tally, 8,
                                               unread_session(get_request(address)),
                                               reconnect=False, rcvbuf=4096),
           ()),
    Attack("ranges", "4 clients in a loop: Range with 2,000 ranges \"0-\" (must get 200, the "
           "whole body once)", 0,
           lambda address, tally, setup: Repeaters(address, tally, 4, range_request(address),
                                                   judge_whole_body),
           (("range answers wrong", "Range answered other than 200 with the whole body once"),)),
    Attack("brotli", "8 clients in a loop: /metrics with Accept-Encoding: br at 10,000 phases",
           10000,
           lambda address, tally, setup: Repeaters(
               address, tally, 8, get_request(address, extra=b"Accept-Encoding: br\r\n"),
               judge_compressed),
           ()),
    # The flood ends after 3 s and the legitimate client goes on: every
    # fetch during it and after it must be answered within the bar, not
    # once the server has checked the passwords of clients long gone.
    Attack("password-flood", "3,000 connections in 3 s, each a wrong password (bcrypt cost 10), "
           "closed without reading", 0,
           lambda address, tally, setup: Flood(
               address, tally, 3000, 3.0, get_request(address, extra=setup.wrong_authorization)),
           (), server="basic-auth"),
    # The legitimate client's password passed once before the attack.
    Attack("wrong-passwords", "64 clients in a loop: a wrong password, each waiting for its "
           "401; the legitimate client's password is right", 0,
           lambda address, tally, setup: Repeaters(
               address, tally, 64, get_request(address, extra=setup.wrong_authorization),
               wrong_password_judge),
           (), server="basic-auth"),
    Attack("idle-tls", "4,000 connections to a TLS server from two addresses, opened and left open (no "
           "ClientHello)", 0,
           idle_tls_crowds, (), server="tls"),
    # As unread-metrics, with many more clients: what they hold must stay
    # within two bodies, not one body per snapshot a client began (22
    # bodies' worth once).  The readers share one body, in pages of its
    # own; the snapshot it was rendered from keeps no description of its
    # phases (about 8 MiB at 20,000 phases, where snapshot and description
    # took 21), and the next snapshot is taken once the readers of the
    # first body have let it go: 22 MiB measured, 1.8 bodies (3.8 before,
    # under a bar of 5).
    Attack("unread-json", "150 clients ask for /progress.json at 20,000 phases (12.7 MB) and "
           "never read", 20000,
           lambda address, tally, setup: Crowd(
               address, tally, 150, unread_session(get_request(address, "/progress.json")),
               reconnect=False, rcvbuf=4096),
           (), rss_bodies=("/progress.json", 2)),
    Attack("tls-handshakes", "128 loops of TLS handshakes from 127.0.0.2 and nothing more, server key "
           "RSA-4096", 0,
           handshake_loops, (), server="tls-rsa4096", median_bar=TLS_MEDIAN_BAR),
    Attack("one-address", "5,000 idle connections from %s; the legitimate client on "
           "127.0.0.1" % OTHER_SOURCE, 0, from_other_address, ()),
]


# ---- The legitimate client and the samples -----------------------------------

def legit_fetch(address, timeout, setup, path="/metrics"):
    """(ok, seconds, why, body): one fetch of path as the legitimate client
    of setup makes it; a failure after timeout counts timeout."""
    request = get_request(address, path, extra=setup.authorization)
    try:
        response = raw_http.exchange(address, request, timeout, tls=setup.tls)
    except raw_http.HttpError as error:
        return False, timeout if "timeout" in str(error) else None, str(error), b""
    expected = b"vorpa_phase_processed" if path == "/metrics" else b"{"
    ok = response.status == 200 and expected in response.body
    return ok, response.seconds, "" if ok else "status %d" % response.status, response.body


def legit_client(address, seconds, setup):
    """Fetches every LEGIT_PERIOD for seconds; returns the latencies and the
    failures (reason: count)."""
    latencies, failures = [], collections.Counter()
    end = time.monotonic() + seconds
    due = time.monotonic()
    while due < end:
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        started = time.monotonic()
        ok, took, why, _ = legit_fetch(address, LEGIT_TIMEOUT, setup)
        latencies.append(took if took is not None else time.monotonic() - started)
        if not ok:
            failures[why] += 1
        due = max(due + LEGIT_PERIOD, time.monotonic())
    return latencies, failures


class Sampler:
    """Samples the server's VmRSS every SAMPLE_SECONDS until end(); kills
    the server past RSS_CAP_KIB."""

    def __init__(self, server):
        self._server = server
        self._stopping = threading.Event()
        self.peak_kib = server.resident_kib() or 0
        self.killed = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stopping.wait(SAMPLE_SECONDS):
            kib = self._server.resident_kib()
            if kib is None:
                return
            self.peak_kib = max(self.peak_kib, kib)
            if kib > RSS_CAP_KIB:
                self.killed = True
                self._server.kill()
                return

    def end(self):
        self._stopping.set()
        self._thread.join()


# ---- One attack --------------------------------------------------------------

def run_attack(attack, command, seconds, setups):
    row = {"attack": attack.name, "summary": attack.summary, "phases": attack.phases or None,
           "server": attack.server}
    setup = setups.get(attack.server)
    extra = (["--phases", str(attack.phases)] if attack.phases else []) + setup.args
    row["rss_bar_kib"] = attack.rss_bar_kib or BAR_RSS_KIB
    row["median_bar_seconds"] = attack.median_bar
    with raw_http.ServerProcess(command + extra) as server:
        ok, took, why, _ = legit_fetch(server.address, WARMUP_TIMEOUT, setup)
        row["warmup_seconds"] = took
        if not ok:
            row["warmup_failure"] = why
        if attack.rss_bodies:
            path, count = attack.rss_bodies
            ok, _, why, body = legit_fetch(server.address, WARMUP_TIMEOUT, setup, path)
            if not ok:
                row["warmup_failure"] = "%s: %s" % (path, why)
            row["body_bytes"] = len(body)
            row["rss_bar_kib"] = count * len(body) // 1024
        # Long enough for the snapshot those fetches were answered from to
        # be let go (it answers for 50 times as long as the source's call
        # took, 0.2 to 0.8 s at 20,000 phases here): otherwise the figure
        # before may hold the body the attackers then share.
        time.sleep(BODY_SETTLE_SECONDS if attack.rss_bodies else 0.5)
        row["rss_before_kib"] = server.resident_kib()
        cpu_before = server.cpu_seconds()
        tally = Tally()
        sampler = Sampler(server)
        attackers = attack.start(server.address, tally, setup)
        try:
            latencies, failures = legit_client(server.address, seconds, setup)
            cpu_after = server.cpu_seconds()
            tally.freeze()
            sampler.end()
            row["rss_peak_kib"] = sampler.peak_kib

            server.close_stdin()
            exited = server.wait(STOP_WAIT)
            row["stopped_with_attackers"] = exited
        finally:
            attackers.end()
            sampler.end()
        if not exited:
            exited = server.wait(STOP_WAIT)
        row["exit_seconds"] = (time.monotonic() - server.stdin_closed_at) if exited else None
        if not exited:
            server.kill()
        row["exit_status"] = server.process.returncode if exited else None
        row["stop_seconds"] = server.stop_seconds()
        row["killed_over_rss_cap"] = sampler.killed

    row["legit_fetches"] = len(latencies)
    row["legit_max_seconds"] = max(latencies) if latencies else None
    row["legit_median_seconds"] = statistics.median(latencies) if latencies else None
    row["legit_failures"] = sum(failures.values())
    row["legit_failure_reasons"] = dict(failures)
    row["cpu_seconds"] = (cpu_after - cpu_before) if None not in (cpu_before, cpu_after) else None
    row["tally"] = tally.snapshot()
    row["failed_bars"] = failed_bars(row, attack)
    return row


def failed_bars(row, attack):
    """Each bar the row missed, with the figure measured and the bar."""
    failed = []
    if "warmup_failure" in row:
        failed.append("the first fetch failed: %s" % row["warmup_failure"])
    if row["legit_failures"]:
        failed.append("%d of %d legitimate fetches failed (bar: none)"
                      % (row["legit_failures"], row["legit_fetches"]))
    longest = row["legit_max_seconds"]
    if longest is None or longest > BAR_LATENCY:
        failed.append("the slowest legitimate fetch took %s s (bar: %g s)"
                      % (figure(longest), BAR_LATENCY))
    median = row["legit_median_seconds"]
    if attack.median_bar is not None and (median is None or median > attack.median_bar):
        failed.append("the legitimate median was %s s (bar: %g s)"
                      % (figure(median), attack.median_bar))
    before, peak, bar = row["rss_before_kib"], row["rss_peak_kib"], row["rss_bar_kib"]
    if before is None or peak - before > bar:
        failed.append("VmRSS grew by %s MiB (bar: %.1f MiB%s)"
                      % (figure(before and (peak - before) / 1024, "%.1f"), bar / 1024,
                         ", %d bodies of %s" % (attack.rss_bodies[1], attack.rss_bodies[0])
                         if attack.rss_bodies else ""))
    if row["killed_over_rss_cap"]:
        failed.append("killed at %d GiB VmRSS" % (RSS_CAP_KIB >> 20))
    if row["stop_seconds"] is None or row["stop_seconds"] > BAR_STOP:
        failed.append("stop took %.3f s (bar: %g s)" % (row["stop_seconds"], BAR_STOP)
                      if row["stop_seconds"] is not None else "no stop line")
    if row["exit_status"] != 0:
        failed.append("exit status %s" % row["exit_status"])
    for key, message in attack.checks:
        if row["tally"].get(key):
            failed.append(message)
    return failed


# ---- Output ------------------------------------------------------------------

def figure(value, format_text="%.3f"):
    return "-" if value is None else format_text % value


def print_table(rows):
    heading = ("attack", "fetches", "max s", "median s", "failed", "RSS before", "RSS peak",
               "cpu s", "stop s", "exit s", "result")
    lines = [heading]
    for row in rows:
        lines.append((
            row["attack"], str(row["legit_fetches"]), figure(row["legit_max_seconds"]),
            figure(row["legit_median_seconds"]), str(row["legit_failures"]),
            figure(row["rss_before_kib"] and row["rss_before_kib"] / 1024, "%.1f MiB"),
            figure(row["rss_peak_kib"] / 1024, "%.1f MiB"), figure(row["cpu_seconds"], "%.2f"),
            figure(row["stop_seconds"]), figure(row["exit_seconds"], "%.2f"),
            "pass" if not row["failed_bars"] else "FAIL"))
    widths = [max(len(line[i]) for line in lines) for i in range(len(heading))]
    for line in lines:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip())
    print()
    for row in rows:
        print("%s: %s" % (row["attack"], row["summary"]))
        for bar in row["failed_bars"]:
            print("  FAIL %s: %s" % (row["attack"], bar))
        if row["legit_failure_reasons"]:
            print("  legitimate failures: " + ", ".join(
                "%s x%d" % item for item in sorted(row["legit_failure_reasons"].items())))
        if row["tally"]:
            print("  attackers: " + ", ".join(
                "%s %d" % item for item in sorted(row["tally"].items())))
        if not row["stopped_with_attackers"]:
            print("  still running %g s after stdin closed, with the attackers connected"
                  % STOP_WAIT)


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = hard if hard == resource.RLIM_INFINITY else min(hard, 65536)
    if soft != resource.RLIM_INFINITY and soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


def stop_on_sigterm():
    """SIGTERM (timeout's) as SystemExit, so that every server is killed and
    every attacker's socket closed on the way out."""
    def leave(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, leave)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        usage="%(prog)s [--json OUT] [--work DIR] [--only NAME...] [--report-only] "
              "[--seconds S] -- SERVER_COMMAND...")
    parser.add_argument("--json", metavar="OUT", help="write the figures to OUT as JSON")
    parser.add_argument("--work", metavar="DIR",
                        help="where the keys and web configurations go (a temporary directory)")
    parser.add_argument("--only", nargs="+", metavar="NAME",
                        choices=[attack.name for attack in ATTACKS], help="run these attacks")
    parser.add_argument("--report-only", action="store_true",
                        help="exit 0 whatever the bars say")
    parser.add_argument("--seconds", type=float, default=ATTACK_SECONDS,
                        help="how long each attack runs (%(default)g)")
    parser.add_argument("command", nargs="+", metavar="SERVER_COMMAND")
    options = parser.parse_args()
    raise_file_limit()
    stop_on_sigterm()

    rows = []
    with tempfile.TemporaryDirectory(prefix="vorpa-attacks-") as temporary:
        setups = Setups(options.work or temporary)
        for attack in ATTACKS:
            if options.only and attack.name not in options.only:
                continue
            print("%s ..." % attack.name, file=sys.stderr, flush=True)
            try:
                rows.append(run_attack(attack, options.command, options.seconds, setups))
            except (raw_http.HttpError, RuntimeError) as error:
                print("attacks.py: %s: %s" % (attack.name, error), file=sys.stderr)
                return 2
    print_table(rows)
    if options.json:
        with open(options.json, "w", encoding="utf-8") as out:
            json.dump({"bars": {"legit_max_seconds": BAR_LATENCY,
                                "rss_growth_kib": BAR_RSS_KIB, "stop_seconds": BAR_STOP},
                       "attack_seconds": options.seconds, "rows": rows}, out, indent=2)
    failed = [row["attack"] for row in rows if row["failed_bars"]]
    if failed:
        print("failed: %d of %d attacks: %s" % (len(failed), len(rows), ", ".join(failed)))
    return 1 if failed and not options.report_only else 0


if __name__ == "__main__":
    sys.exit(main())
