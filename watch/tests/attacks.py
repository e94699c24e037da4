#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Hostile clients against the sample server, one attack at a time, each on
a fresh server, while a legitimate client fetches /metrics.

    attacks.py [--json OUT] [--only NAME...] [--report-only] [--seconds S]
               -- SERVER_COMMAND...

SERVER_COMMAND is the sample server (vorpa_watch_sample_server); the script
adds --phases where an attack needs big bodies.  For each attack it starts
the server, fetches /metrics once (so that the cached snapshot is in the
figure before), reads the server's VmRSS, then runs the attack for S seconds
(8) while the legitimate client fetches /metrics every 200 ms on a
connection of its own (a response not complete within 5 s counts as 5 s and
as a failure) and VmRSS is sampled every 100 ms.  Then it closes the
server's stdin with the attackers still connected and reads the "stop: X s"
the server prints.  A server that has not exited 15 s later gets its
attackers taken away, and 15 s after that it is killed.

Bars (an attack passes when it meets all of them): every legitimate fetch
answered, within 1 s; the peak VmRSS within 50 MiB of the figure before;
stop within 1 s and exit status 0; and what the attack itself checks (the
Range answers).  The script exits 1 when an attack fails, unless
--report-only is given; 2 when it cannot run.

The script raises its own RLIMIT_NOFILE for the idle connections, and the
server inherits the raised limit.  A server whose VmRSS passes 4 GiB is
killed, so that an attack cannot take the machine down with it.

Python's standard library only."""

import argparse
import asyncio
import collections
import json
import random
import resource
import socket
import statistics
import sys
import threading
import time

import raw_http

ATTACK_SECONDS = 8.0
LEGIT_PERIOD = 0.2
LEGIT_TIMEOUT = 5.0
WARMUP_TIMEOUT = 60.0
STOP_WAIT = 15.0
RECONNECT_SECONDS = 1.0
CONNECT_TIMEOUT = 5.0
SAMPLE_SECONDS = 0.1
RSS_CAP_KIB = 4 << 20

BAR_LATENCY = 1.0
BAR_RSS_KIB = 50 << 10
BAR_STOP = 1.0


class Tally:
    """Counts shared by the threads of one attack, until freeze(): what the
    attackers meet while the server stops is not the attack's figure."""

    def __init__(self):
        self._lock = threading.Lock()
        self._counts = collections.Counter()
        self._frozen = False

    def add(self, key, amount=1):
        with self._lock:
            if not self._frozen:
                self._counts[key] += amount

    def freeze(self):
        with self._lock:
            self._frozen = True

    def snapshot(self):
        with self._lock:
            return dict(self._counts)


def get_request(address, path="/metrics", extra=b""):
    host = ("%s:%d" % address).encode()
    return (b"GET " + path.encode() + b" HTTP/1.1\r\nHost: " + host + b"\r\n" + extra
            + b"Connection: close\r\n\r\n")


# ---- Attackers that hold many connections, on an event loop -----------------

class Crowd:
    """count connections on an event loop of a thread of their own, each
    running session(loop, sock, index, tally), which returns when the server
    closes the connection and raises OSError when it resets it.  Such a
    connection is opened again after RECONNECT_SECONDS when reconnect is
    true.  end() closes them all."""

    def __init__(self, address, tally, count, session, reconnect=True, rcvbuf=None):
        self._address = address
        self._tally = tally
        self._count = count
        self._session = session
        self._reconnect = reconnect
        self._rcvbuf = rcvbuf
        self._loop = asyncio.new_event_loop()
        self._sockets = set()
        self._main = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        asyncio.set_event_loop(self._loop)
        self._main = self._loop.create_task(self._all())
        try:
            self._loop.run_until_complete(self._main)
        except asyncio.CancelledError:
            pass
        finally:
            for sock in list(self._sockets):
                sock.close()
            self._loop.close()

    async def _all(self):
        await asyncio.gather(*(self._one(index) for index in range(self._count)))

    async def _connect(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if self._rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self._rcvbuf)
        sock.setblocking(False)
        self._sockets.add(sock)
        try:
            await asyncio.wait_for(self._loop.sock_connect(sock, self._address), CONNECT_TIMEOUT)
        except BaseException:
            self._sockets.discard(sock)
            sock.close()
            raise
        return sock

    async def _one(self, index):
        while True:
            try:
                sock = await self._connect()
            except (OSError, asyncio.TimeoutError):
                self._tally.add("connect errors")
                await asyncio.sleep(RECONNECT_SECONDS)
                continue
            self._tally.add("opened")
            try:
                await self._session(self._loop, sock, index, self._tally)
                self._tally.add("ended by the server")
            except OSError:
                self._tally.add("reset by the server")
            finally:
                self._sockets.discard(sock)
                sock.close()
            if not self._reconnect:
                return
            await asyncio.sleep(RECONNECT_SECONDS)

    def end(self):
        def cancel():
            if self._main is not None:
                self._main.cancel()
        if self._loop.is_closed():
            return
        try:
            self._loop.call_soon_threadsafe(cancel)
        except RuntimeError:
            pass  # the loop has just closed
        self._thread.join(timeout=10)


async def until_closed(loop, sock, tally=None):
    """Reads and drops what the server sends until it closes."""
    while True:
        chunk = await loop.sock_recv(sock, 65536)
        if not chunk:
            return
        if tally is not None:
            tally.add("bytes received", len(chunk))


def slowloris_session(address):
    prefix = (b"GET /metrics HTTP/1.1\r\nHost: %s:%d\r\nX-Slow: " % (address[0].encode(),
                                                                    address[1]))

    async def session(loop, sock, index, tally):
        await loop.sock_sendall(sock, prefix)
        reader = loop.create_task(until_closed(loop, sock))

        async def trickle():
            await asyncio.sleep(random.uniform(0, 3))  # spread the bytes over the period
            while True:
                await loop.sock_sendall(sock, b"a")
                tally.add("header bytes sent")
                await asyncio.sleep(3)

        writer = loop.create_task(trickle())
        try:
            done, _ = await asyncio.wait({reader, writer}, return_when=asyncio.FIRST_COMPLETED)
            for task in done:
                task.result()  # an OSError when the server reset it
        finally:
            reader.cancel()
            writer.cancel()
    return session


async def idle_session(loop, sock, index, tally):
    await until_closed(loop, sock)


def events_session(address):
    request = get_request(address, "/events")

    async def session(loop, sock, index, tally):
        await loop.sock_sendall(sock, request)
        first = await loop.sock_recv(sock, 65536)
        if not first:
            return
        status = first.split(b"\r\n", 1)[0].split(b" ")
        tally.add("answered %s" % (status[1].decode("latin-1") if len(status) > 1 else "?"))
        await until_closed(loop, sock)
    return session


def unread_session(request):
    async def session(loop, sock, index, tally):
        await loop.sock_sendall(sock, request)
        tally.add("requests sent, never read")
        await asyncio.Event().wait()  # holds the connection until end()
    return session


# ---- Attackers that repeat one request, on threads ---------------------------

class Repeaters:
    """count threads, each sending request again and again on a new
    connection and passing each Response (or HttpError) to judge(result,
    tally).  end() lets the requests under way finish (within
    LEGIT_TIMEOUT) and joins."""

    def __init__(self, address, tally, count, request, judge):
        self._stopping = threading.Event()
        self._threads = [threading.Thread(target=self._run, args=(address, tally, request, judge),
                                          daemon=True) for _ in range(count)]
        for thread in self._threads:
            thread.start()

    def _run(self, address, tally, request, judge):
        while not self._stopping.is_set():
            try:
                result = raw_http.exchange(address, request, LEGIT_TIMEOUT)
            except raw_http.HttpError as error:
                result = error
            judge(result, tally)
            if isinstance(result, raw_http.HttpError):
                self._stopping.wait(RECONNECT_SECONDS)

    def end(self):
        self._stopping.set()
        for thread in self._threads:
            thread.join(timeout=LEGIT_TIMEOUT + 5)


def judge_whole_body(result, tally):
    """A request with 2,000 ranges must get 200 and the whole body once."""
    if isinstance(result, raw_http.HttpError):
        tally.add("range: %s" % result)
        tally.add("range answers wrong")
        return
    content_type = ";".join(raw_http.header(result, "content-type"))
    whole = (result.status == 200 and "multipart" not in content_type
             and result.body.startswith(b"# HELP vorpa_phases ")
             and result.body.count(b"# HELP vorpa_phases ") == 1)
    tally.add("range answers")
    if not whole:
        tally.add("range answers wrong")
        tally.add("range: %d, %d bytes" % (result.status, len(result.body)))


def judge_compressed(result, tally):
    if isinstance(result, raw_http.HttpError):
        tally.add("br: %s" % result)
        return
    encoding = ",".join(raw_http.header(result, "content-encoding")) or "identity"
    tally.add("br: %d %s" % (result.status, encoding))
    tally.add("br: bytes received", len(result.body))


# ---- The attacks -------------------------------------------------------------

Attack = collections.namedtuple("Attack", "name summary phases start checks")


def range_request(address):
    ranges = b"bytes=" + b",".join([b"0-"] * 2000)
    return get_request(address, extra=b"Range: " + ranges + b"\r\n")


ATTACKS = [
    Attack("slowloris", "100 connections, one header byte every 3 s", 0,
           lambda address, tally: Crowd(address, tally, 100, slowloris_session(address)),
           ()),
    Attack("idle", "2,000 connections opened and left open", 0,
           lambda address, tally: Crowd(address, tally, 2000, idle_session),
           ()),
    Attack("events", "50 /events streams, read", 0,
           lambda address, tally: Crowd(address, tally, 50, events_session(address)),
           ()),
    # No reconnect: each new request would hold a body of its own, and the
    # attack is eight bodies held, not a flood.  The small receive buffer
    # keeps the kernel from taking megabytes of each off the server.
    Attack("unread-metrics", "8 clients ask for /metrics at 10,000 phases (7.6 MB) and never read", 10000,
           lambda address, tally: Crowd(address, tally, 8, unread_session(get_request(address)),
                                        reconnect=False, rcvbuf=4096),
           ()),
    Attack("ranges", "4 clients in a loop: Range with 2,000 ranges \"0-\" (must get 200, the "
           "whole body once)", 0,
           lambda address, tally: Repeaters(address, tally, 4, range_request(address),
                                            judge_whole_body),
           (("range answers wrong", "Range answered other than 200 with the whole body once"),)),
    Attack("brotli", "8 clients in a loop: /metrics with Accept-Encoding: br at 10,000 phases",
           10000,
           lambda address, tally: Repeaters(address, tally, 8,
                                            get_request(address, extra=b"Accept-Encoding: br\r\n"),
                                            judge_compressed),
           ()),
]


# ---- The legitimate client and the samples -----------------------------------

def legit_fetch(address, timeout):
    """(ok, seconds): one /metrics; a failure after timeout counts timeout."""
    try:
        response = raw_http.exchange(address, get_request(address), timeout)
    except raw_http.HttpError as error:
        return False, timeout if "timeout" in str(error) else None, str(error)
    ok = response.status == 200 and b"vorpa_phase_processed" in response.body
    return ok, response.seconds, "" if ok else "status %d" % response.status


def legit_client(address, seconds):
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
        ok, took, why = legit_fetch(address, LEGIT_TIMEOUT)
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

def run_attack(attack, command, seconds):
    row = {"attack": attack.name, "summary": attack.summary, "phases": attack.phases or None}
    extra = ["--phases", str(attack.phases)] if attack.phases else []
    with raw_http.ServerProcess(command + extra) as server:
        ok, took, why = legit_fetch(server.address, WARMUP_TIMEOUT)
        row["warmup_seconds"] = took
        if not ok:
            row["warmup_failure"] = why
        time.sleep(0.5)
        row["rss_before_kib"] = server.resident_kib()
        cpu_before = server.cpu_seconds()
        tally = Tally()
        sampler = Sampler(server)
        attackers = attack.start(server.address, tally)
        latencies, failures = legit_client(server.address, seconds)
        cpu_after = server.cpu_seconds()
        tally.freeze()
        sampler.end()
        row["rss_peak_kib"] = sampler.peak_kib

        server.close_stdin()
        exited = server.wait(STOP_WAIT)
        row["stopped_with_attackers"] = exited
        attackers.end()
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
    failed = []
    if "warmup_failure" in row:
        failed.append("the first /metrics failed: %s" % row["warmup_failure"])
    if row["legit_failures"]:
        failed.append("%d legitimate fetches failed" % row["legit_failures"])
    if row["legit_max_seconds"] is None or row["legit_max_seconds"] > BAR_LATENCY:
        failed.append("a legitimate fetch took over %g s" % BAR_LATENCY)
    before, peak = row["rss_before_kib"], row["rss_peak_kib"]
    if before is None or peak - before > BAR_RSS_KIB:
        failed.append("VmRSS grew by over %d MiB" % (BAR_RSS_KIB >> 10))
    if row["killed_over_rss_cap"]:
        failed.append("killed at %d GiB VmRSS" % (RSS_CAP_KIB >> 20))
    if row["stop_seconds"] is None or row["stop_seconds"] > BAR_STOP:
        failed.append("stop took over %g s" % BAR_STOP if row["stop_seconds"] is not None
                      else "no stop line")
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
        if row["failed_bars"]:
            print("  failed: " + "; ".join(row["failed_bars"]))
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


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        usage="%(prog)s [--json OUT] [--only NAME...] [--report-only] [--seconds S] "
              "-- SERVER_COMMAND...")
    parser.add_argument("--json", metavar="OUT", help="write the figures to OUT as JSON")
    parser.add_argument("--only", nargs="+", metavar="NAME",
                        choices=[attack.name for attack in ATTACKS], help="run these attacks")
    parser.add_argument("--report-only", action="store_true",
                        help="exit 0 whatever the bars say")
    parser.add_argument("--seconds", type=float, default=ATTACK_SECONDS,
                        help="how long each attack runs (%(default)g)")
    parser.add_argument("command", nargs="+", metavar="SERVER_COMMAND")
    options = parser.parse_args()
    raise_file_limit()

    rows = []
    for attack in ATTACKS:
        if options.only and attack.name not in options.only:
            continue
        print("%s ..." % attack.name, file=sys.stderr, flush=True)
        try:
            rows.append(run_attack(attack, options.command, options.seconds))
        except raw_http.HttpError as error:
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
        print("failed: " + ", ".join(failed))
    return 1 if failed and not options.report_only else 0


if __name__ == "__main__":
    sys.exit(main())
