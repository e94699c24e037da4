#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Hostile clients against the sample server, over raw sockets.

    server_faults.py SERVER_COMMAND...

The command may begin with valgrind and its options.  The server is started
with short timeouts; after each fault, the server must still answer, its
hash phase must still move, and when its stdin closes it must exit 0 with
no sanitizer or valgrind report on stderr.
"""

import json
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

TIMEOUT_MS = 1000
STARTUP_SECONDS = 60
# Generous bounds, for valgrind: each only shows that nothing hung.
DROP_SECONDS = 15
REPLY_SECONDS = 30

REPORT_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                  "WARNING: ThreadSanitizer", "== ERROR SUMMARY", "definitely lost",
                  "indirectly lost", "Invalid read", "Invalid write", "uninitialised")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def read_url(server):
    """The first line of the server's stdout, within STARTUP_SECONDS."""
    line = []
    reader = threading.Thread(target=lambda: line.append(server.stdout.readline()), daemon=True)
    reader.start()
    reader.join(STARTUP_SECONDS)
    check(line and line[0].startswith("http://"), "no URL line from the server")
    return line[0].strip()


def connect(address):
    return socket.create_connection(address, timeout=REPLY_SECONDS)


def read_until_closed(sock, seconds):
    """Everything the server sends until it closes, or None after seconds."""
    deadline = time.monotonic() + seconds
    received = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([sock], [], [], left)
        if not ready:
            continue
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return received
        if not chunk:
            return received
        received += chunk


def status_of(response):
    check(response, "no response at all")
    first = response.split(b"\r\n", 1)[0].split()
    check(len(first) >= 2 and first[0].startswith(b"HTTP/1."), "not a status line: %r" % response[:80])
    return int(first[1])


def idle_client_is_dropped(address):
    with connect(address) as sock:
        started = time.monotonic()
        received = read_until_closed(sock, DROP_SECONDS)
        check(received is not None, "an idle connection stayed open for %d s" % DROP_SECONDS)
        check(received == b"", "an idle connection got %r" % received[:80])
        return time.monotonic() - started


def huge_headers_are_refused(address, lines):
    """1 MiB of headers, as one line or as many: an error status or a drop."""
    with connect(address) as sock:
        request = b"GET /metrics HTTP/1.1\r\nHost: localhost\r\n"
        if lines == 1:
            request += b"X-Big: " + b"a" * (1 << 20) + b"\r\n"
        else:
            request += b"".join(b"X-%d: %s\r\n" % (i, b"b" * 40) for i in range(lines))
        request += b"\r\n"
        try:
            sock.sendall(request)
        except (BrokenPipeError, ConnectionResetError):
            return  # dropped while sending
        received = read_until_closed(sock, DROP_SECONDS)
        check(received is not None, "no answer and no drop after 1 MiB of headers")
        if received:
            check(status_of(received) in (400, 413, 431), "1 MiB of headers got %r" % received[:80])


def first_response(sock, seconds):
    """What arrives until the end of the first response's headers."""
    deadline = time.monotonic() + seconds
    received = b""
    while b"\r\n\r\n" not in received and time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], max(0.0, deadline - time.monotonic()))
        if ready:
            chunk = sock.recv(65536)
            if not chunk:
                break
            received += chunk
    return received


def bad_request_line_gets_400(address):
    for line, expected in ((b"NONSENSE\r\n\r\n", 400), (b"GET\r\n\r\n", 400),
                           (b"GET /metrics HTTP/9\r\n\r\n", 400),
                           (b"\x00\xff\xfe garbage\r\n\r\n", 400),
                           # A method nobody knows is one the path does not allow.
                           (b"BREW /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n", 405)):
        with connect(address) as sock:
            sock.sendall(line)
            status = status_of(first_response(sock, REPLY_SECONDS))
            check(status == expected, "%r got %d, not %d" % (line, status, expected))


def client_leaves_mid_response(address):
    """Leaves an event stream and a page mid-way, some with a reset."""
    for path in (b"/events", b"/", b"/metrics", b"/events"):
        for reset in (False, True):
            sock = connect(address)
            if reset:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            sock.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: localhost\r\n\r\n")
            sock.recv(16)
            sock.close()
    # A pipeline of requests for the page, never read, then gone.
    sock = connect(address)
    sock.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n" * 50)
    time.sleep(0.2)
    sock.close()


def get(base, path):
    with urllib.request.urlopen(urllib.parse.urljoin(base, path), timeout=REPLY_SECONDS) as reply:
        return reply.status, reply.headers.get("Content-Type"), reply.read()


def hash_processed(base):
    status, _, body = get(base, "/progress.json")
    check(status == 200, "/progress.json got %d" % status)
    return json.loads(body)["phases"][1]["processed"]


def still_serves(base, moment):
    status, content_type, body = get(base, "/metrics")
    check(status == 200 and content_type.startswith("text/plain"), "%s: /metrics got %d" % (moment, status))
    check(b"vorpa_phase_processed" in body, "%s: /metrics has no samples" % moment)
    before = hash_processed(base)
    deadline = time.monotonic() + REPLY_SECONDS
    while hash_processed(base) == before:
        check(time.monotonic() < deadline, "%s: the hash phase no longer moves" % moment)
        time.sleep(0.2)


def run(command):
    stderr = tempfile.TemporaryFile()
    server = subprocess.Popen(command + ["--timeout-ms", str(TIMEOUT_MS), "--interval-ms", "200"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr, text=True)
    try:
        base = read_url(server)
        parsed = urllib.parse.urlparse(base)
        address = (parsed.hostname, parsed.port)
        still_serves(base, "at start")

        waited = idle_client_is_dropped(address)
        print("idle connection dropped after %.1f s" % waited)
        still_serves(base, "after an idle client")
        for lines in (1, 25000):
            huge_headers_are_refused(address, lines)
            still_serves(base, "after 1 MiB of headers in %d lines" % lines)
        bad_request_line_gets_400(address)
        still_serves(base, "after bad request lines")
        client_leaves_mid_response(address)
        still_serves(base, "after clients left mid-response")

        server.stdin.close()
        code = server.wait(timeout=REPLY_SECONDS * 2)
        check(code == 0, "the server exited %d" % code)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
        stderr.seek(0)
        errors = stderr.read().decode("utf-8", "replace")
        if errors:
            sys.stderr.write(errors)
    reports = [marker for marker in REPORT_MARKERS if marker in errors]
    check(not reports, "the server's stderr holds %s" % ", ".join(reports))


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        run(sys.argv[1:])
    except (Failure, OSError, subprocess.TimeoutExpired, ValueError) as error:
        print("FAIL: %s" % error)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
