# SPDX-License-Identifier: MIT
"""What attacks.py and request_shapes.py share: the sample server as a child
process, and one HTTP exchange over a raw socket, whose bytes are exactly
the caller's (no client library repairs a malformed request).

Python's standard library only."""

import collections
import os
import re
import socket
import ssl
import subprocess
import threading
import time
import urllib.parse

STARTUP_SECONDS = 60
STOP_LINE = re.compile(r"^stop: ([0-9]+(?:\.[0-9]+)?) s$")
# The most a response may hold before the exchange gives up on it, so that
# a server that answers a request with gigabytes cannot exhaust this process.
MAX_RESPONSE_BYTES = 1 << 30


class HttpError(Exception):
    """No complete response: a timeout, a close or reset, or bytes that are
    not HTTP.  str() says which."""


# rest: what arrived after the message, in the same reads.
Response = collections.namedtuple("Response", "status headers body seconds rest")


def header(response, name):
    """The values of a header (name in lowercase), in order."""
    return [value for key, value in response.headers if key == name]


class ServerProcess:
    """A server started from command, which prints its URL (http:// or
    https://) as the first line of its stdout and stops when its stdin
    closes.  The command's own process
    must be the server (exec, not a shell around it): its pid is the one whose
    /proc entries are read.  Use as a context manager: leaving it kills the
    server if it still runs."""

    def __init__(self, command, preexec_fn=None):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.stderr_lines = []
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()
        self.url = self._read_url()
        parsed = urllib.parse.urlparse(self.url)
        self.address = (parsed.hostname, parsed.port)
        self.stdin_closed_at = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False

    def _read_stderr(self):
        for line in self.process.stderr:
            self.stderr_lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def _read_url(self):
        line = []
        reader = threading.Thread(target=lambda: line.append(self.process.stdout.readline()),
                                  daemon=True)
        reader.start()
        reader.join(STARTUP_SECONDS)
        url = line[0].decode("utf-8", "replace").strip() if line else ""
        if not url.startswith(("http://", "https://")):
            exited = self.process.poll()
            self.kill()
            self._stderr_reader.join(timeout=5)
            raise HttpError("no URL line from the server (%s; stderr: %s)"
                            % ("it exited %d" % exited if exited is not None
                               else "none within %d s" % STARTUP_SECONDS,
                               " | ".join(self.stderr_lines[-5:])))
        return url

    @property
    def pid(self):
        return self.process.pid

    def resident_kib(self):
        """VmRSS, or None once the process is gone."""
        try:
            with open("/proc/%d/status" % self.pid, encoding="ascii") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def cpu_seconds(self):
        """User plus system time so far, or None once the process is gone."""
        try:
            with open("/proc/%d/stat" % self.pid, encoding="ascii") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            return None
        # Fields 14 and 15 of stat(5); the split began at field 3.
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close_stdin(self):
        """Asks the server to stop."""
        if self.stdin_closed_at is None:
            self.stdin_closed_at = time.monotonic()
            try:
                self.process.stdin.close()
            except OSError:
                pass

    def wait(self, seconds):
        """True when the server has exited, within seconds."""
        try:
            self.process.wait(timeout=seconds)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop_seconds(self):
        """What the server printed as "stop: X s", or None."""
        self._stderr_reader.join(timeout=5)
        for line in self.stderr_lines:
            match = STOP_LINE.match(line)
            if match:
                return float(match.group(1))
        return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass


def _recv(sock, deadline, into):
    """Appends what arrives to into; False at the end of the stream."""
    left = deadline - time.monotonic()
    if left <= 0:
        raise HttpError("timeout")
    sock.settimeout(left)
    try:
        chunk = sock.recv(1 << 18)
    except socket.timeout:
        raise HttpError("timeout") from None
    except ConnectionResetError:
        raise HttpError("reset") from None
    if not chunk:
        return False
    into.extend(chunk)
    if len(into) > MAX_RESPONSE_BYTES:
        raise HttpError("response over %d bytes" % MAX_RESPONSE_BYTES)
    return True


def _dechunk(data, start):
    """The body of a complete chunked message from data[start:], or None
    while more is needed.  Raises HttpError on bad chunk syntax."""
    body = bytearray()
    at = start
    while True:
        line_end = data.find(b"\r\n", at)
        if line_end < 0:
            return None
        size_text = bytes(data[at:line_end]).split(b";", 1)[0].strip()
        try:
            size = int(size_text, 16)
        except ValueError:
            raise HttpError("bad chunk size %r" % size_text[:20]) from None
        at = line_end + 2
        if size == 0:
            # Trailers, then an empty line.
            end = data.find(b"\r\n\r\n", at - 2)
            return bytes(body) if end >= 0 else None
        if len(data) < at + size + 2:
            return None
        body.extend(data[at:at + size])
        at += size + 2


def read_response(sock, deadline, head=False):
    """One response from sock by deadline (time.monotonic()); head for the
    answer to HEAD, which has no body.  Raises HttpError."""
    started = time.monotonic()
    data = bytearray()
    while True:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            break
        if not _recv(sock, deadline, data):
            raise HttpError("closed after %d bytes, before the headers ended" % len(data)
                            if data else "closed without a response")
    lines = bytes(data[:end]).split(b"\r\n")
    status_line = lines[0].split(b" ", 2)
    if len(status_line) < 2 or not status_line[0].startswith(b"HTTP/1.") \
            or not status_line[1].isdigit():
        raise HttpError("not a status line: %r" % lines[0][:80])
    status = int(status_line[1])
    headers = []
    for line in lines[1:]:
        name, colon, value = line.partition(b":")
        if not colon:
            raise HttpError("not a header line: %r" % line[:80])
        headers.append((name.strip().lower().decode("latin-1"),
                        value.strip().decode("latin-1")))
    body_start = end + 4
    values = dict(headers)
    if head or status in (204, 304) or 100 <= status < 200:
        body = b""
        body_end = body_start
    elif "chunked" in values.get("transfer-encoding", "").lower():
        # Parsed again only when the data could end the message, so that a
        # body of megabytes is not parsed once per read.
        body = _dechunk(data, body_start) if data.endswith(b"\r\n\r\n") else None
        while body is None:
            more = _recv(sock, deadline, data)
            if more and not data.endswith(b"\r\n\r\n"):
                continue
            body = _dechunk(data, body_start)
            if body is None and not more:
                raise HttpError("closed mid-chunk")
        body_end = len(data)  # the check above: the message ends the data
    elif "content-length" in values:
        try:
            length = int(values["content-length"])
        except ValueError:
            raise HttpError("bad Content-Length %r" % values["content-length"]) from None
        while len(data) - body_start < length:
            if not _recv(sock, deadline, data):
                raise HttpError("closed after %d of %d body bytes"
                                % (len(data) - body_start, length))
        body_end = body_start + length
        body = bytes(data[body_start:body_end])
    else:
        while _recv(sock, deadline, data):
            pass
        body = bytes(data[body_start:])
        body_end = len(data)
    return Response(status, headers, body, time.monotonic() - started, bytes(data[body_end:]))


def exchange(address, request, timeout, head=False, tls=None):
    """Sends request (bytes) on a new connection and reads one response,
    all within timeout seconds; Response.seconds runs from the connect.
    tls: an ssl.SSLContext to speak TLS with, the handshake within the same
    timeout.  A server that answers before it has read the whole request,
    and closes, may make the send fail: the response is read all the same.
    Raises HttpError."""
    started = time.monotonic()
    deadline = started + timeout
    try:
        sock = socket.create_connection(address, timeout=timeout)
    except socket.timeout:
        raise HttpError("connect timeout") from None
    except OSError as error:
        raise HttpError("connect: %s" % error.strerror) from None
    if tls is not None:
        try:
            sock.settimeout(max(deadline - time.monotonic(), 0.001))
            sock = tls.wrap_socket(sock, server_hostname=address[0])
        except socket.timeout:
            sock.close()
            raise HttpError("timeout in the TLS handshake") from None
        except (ssl.SSLError, OSError) as error:
            sock.close()
            raise HttpError("TLS handshake: %s" % error) from None
    with sock:
        try:
            sock.sendall(request)
        except socket.timeout:
            raise HttpError("timeout while sending") from None
        except OSError:
            pass  # the server may have answered and closed; read what it sent
        try:
            response = read_response(sock, deadline, head)
        except OSError as error:  # ssl.SSLError among them
            raise HttpError(error.strerror or str(error)) from None
    return response._replace(seconds=time.monotonic() - started)
