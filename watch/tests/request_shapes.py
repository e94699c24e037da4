#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Raw request shapes, each with the status the sample server must answer,
sent over raw sockets, one connection each.

    request_shapes.py --url http://127.0.0.1:PORT/
    request_shapes.py -- SERVER_COMMAND...

With a command it starts the server (which prints its URL on its first
line) and stops it at the end by closing its stdin.  The server must listen
on loopback.  Prints the table of shapes and exits 1 when an answer is not
the one expected, 2 when it cannot run.

Python's standard library only."""

import argparse
import collections
import socket
import sys
import time
import urllib.parse

import raw_http

REPLY_SECONDS = 10
# How long a HEAD answer is watched for bytes after its headers.
HEAD_LINGER_SECONDS = 0.5

Shape = collections.namedtuple("Shape", "name expected request head")


def shapes(port):
    """The table: each request is bytes, sent as they are."""
    local = b"127.0.0.1:%d" % port

    def get(target=b"/metrics", headers=b"Host: " + local + b"\r\n", body=b"", method=b"GET"):
        return (method + b" " + target + b" HTTP/1.1\r\n" + headers + b"Connection: close\r\n\r\n"
                + body)

    def host(value):
        return get(headers=b"Host: " + value + b"\r\n")

    def with_header(line, body=b""):
        return get(headers=b"Host: " + local + b"\r\n" + line + b"\r\n", body=body)

    misdirected = {421, 403}
    table = [
        Shape("a plain GET /metrics", {200}, get(), False),
        Shape("HEAD /metrics, no body", {200}, get(method=b"HEAD"), True),
        Shape("GET with Host: localhost:PORT", {200}, host(b"localhost:%d" % port), False),
        Shape("GET with Host: [::1]:PORT", {200}, host(b"[::1]:%d" % port), False),
        Shape("GET with Host: 127.0.0.1, no port", {200}, host(b"127.0.0.1"), False),
        Shape("POST /metrics", {405},
              get(method=b"POST", headers=b"Host: " + local + b"\r\nContent-Length: 0\r\n"), False),
        Shape("GET of an unknown path", {404}, get(target=b"/nowhere"), False),
        Shape("Content-Length twice", {400},
              with_header(b"Content-Length: 1\r\nContent-Length: 1", body=b"x"), False),
        Shape("Content-Length: 1, 1", {400}, with_header(b"Content-Length: 1, 1", body=b"x"),
              False),
        Shape("Content-Length with Transfer-Encoding: chunked", {400},
              with_header(b"Content-Length: 5\r\nTransfer-Encoding: chunked", body=b"0\r\n\r\n"),
              False),
        Shape("a folded header line (obs-fold)", {400}, with_header(b"X-Folded: a\r\n b"), False),
        # Answered at once, not at the end of the read deadline.
        Shape("bare LF line endings", {400},
              b"GET /metrics HTTP/1.1\nHost: " + local + b"\nConnection: close\n\n", False),
        Shape("NUL in a header value", {400}, with_header(b"X-Value: a\x00b"), False),
        Shape("a control byte (0x01) in a header value", {400}, with_header(b"X-Value: a\x01b"),
              False),
        Shape("HTTP/1.1 without Host", {400}, get(headers=b""), False),
        Shape("40 header lines of 1 KiB (40 KiB)", {431},
              with_header(b"\r\n".join(b"X-Pad-%d: %s" % (i, b"p" * 1000) for i in range(40))),
              False),
        Shape("one header line of 33 KiB", {431}, with_header(b"X-Pad: " + b"p" * (33 << 10)),
              False),
        Shape("a target over 8 KiB", {414}, get(target=b"/metrics?" + b"q" * (8 << 10)), False),
        Shape("Host: evil.example", misdirected, host(b"evil.example"), False),
        Shape("Host: evil.example:PORT", misdirected, host(b"evil.example:%d" % port), False),
        Shape("Host: localhost.evil.example", misdirected, host(b"localhost.evil.example"), False),
        Shape("Host: 127.0.0.1.evil.example:PORT", misdirected,
              host(b"127.0.0.1.evil.example:%d" % port), False),
    ]
    return table


def answer_of(address, shape):
    """The status got (None when there was none) and what else is wrong
    with the answer ("" when nothing)."""
    if not shape.head:
        try:
            return raw_http.exchange(address, shape.request, REPLY_SECONDS).status, ""
        except raw_http.HttpError as error:
            return None, str(error)
    # HEAD: the same exchange, then a watch for bytes after the headers.
    try:
        with socket.create_connection(address, timeout=REPLY_SECONDS) as sock:
            sock.sendall(shape.request)
            response = raw_http.read_response(sock, time.monotonic() + REPLY_SECONDS, head=True)
            extra = len(response.rest)
            sock.settimeout(HEAD_LINGER_SECONDS)
            try:
                while chunk := sock.recv(65536):
                    extra += len(chunk)
            except (socket.timeout, ConnectionResetError):
                pass
    except raw_http.HttpError as error:
        return None, str(error)
    except OSError as error:
        return None, error.strerror or str(error)
    return response.status, "%d bytes of body after HEAD" % extra if extra else ""


def run(address):
    rows = []
    for shape in shapes(address[1]):
        status, problem = answer_of(address, shape)
        ok = status in shape.expected and not problem
        rows.append((shape.name, " or ".join(str(s) for s in sorted(shape.expected)),
                     "-" if status is None else str(status), problem, ok))
    lines = [("shape", "expected", "got", "result")] + [
        (name, expected, got, "ok" if ok else "MISMATCH" + (": " + problem if problem else ""))
        for name, expected, got, problem, ok in rows]
    widths = [max(len(line[i]) for line in lines) for i in range(3)]
    for line in lines:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)) + "  " + line[3])
    mismatches = sum(1 for row in rows if not row[4])
    print("%d of %d shapes answered as expected" % (len(rows) - mismatches, len(rows)))
    return 1 if mismatches else 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        usage="%(prog)s --url URL | %(prog)s -- SERVER_COMMAND...")
    parser.add_argument("--url", help="a sample server that runs already")
    parser.add_argument("command", nargs="*", metavar="SERVER_COMMAND")
    options = parser.parse_args()
    if bool(options.url) == bool(options.command):
        parser.error("give either --url or a server command")
    if options.url:
        parsed = urllib.parse.urlparse(options.url)
        return run((parsed.hostname, parsed.port))
    try:
        with raw_http.ServerProcess(options.command) as server:
            status = run(server.address)
            server.close_stdin()
            if not server.wait(REPLY_SECONDS):
                print("the server did not exit within %d s of its stdin closing" % REPLY_SECONDS)
                return 1
    except raw_http.HttpError as error:
        print("request_shapes.py: %s" % error, file=sys.stderr)
        return 2
    return status


if __name__ == "__main__":
    sys.exit(main())
