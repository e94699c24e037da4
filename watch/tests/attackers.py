# SPDX-License-Identifier: MIT
"""The hostile clients of attacks.py, each started by its constructor and
taken away by end(), which closes every socket it opened and joins its
threads: crowds of connections on an event loop of their own (idle, slow,
streams, unread answers, from another source address), threads that repeat
one request, a flood of connections that each send one request and close,
and TLS handshake loops.  What they meet goes to a Tally.

Python's standard library only."""

import asyncio
import collections
import random
import socket
import ssl
import threading
import time

import raw_http

RECONNECT_SECONDS = 1.0
CONNECT_TIMEOUT = 5.0
REQUEST_TIMEOUT = 5.0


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
    true.  source: the address the connections come from (bound, with any
    port), else the system's choice.  end() closes them all."""

    def __init__(self, address, tally, count, session, reconnect=True, rcvbuf=None, source=None):
        self._address = address
        self._tally = tally
        self._count = count
        self._session = session
        self._reconnect = reconnect
        self._rcvbuf = rcvbuf
        self._source = source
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
        self._sockets.add(sock)
        try:
            if self._rcvbuf:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self._rcvbuf)
            if self._source:
                sock.bind((self._source, 0))
            sock.setblocking(False)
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
    REQUEST_TIMEOUT) and joins."""

    def __init__(self, address, tally, count, request, judge):
        self._stopping = threading.Event()
        self._threads = [threading.Thread(target=self._run, args=(address, tally, request, judge),
                                          daemon=True) for _ in range(count)]
        for thread in self._threads:
            thread.start()

    def _run(self, address, tally, request, judge):
        while not self._stopping.is_set():
            try:
                result = raw_http.exchange(address, request, REQUEST_TIMEOUT)
            except raw_http.HttpError as error:
                result = error
            judge(result, tally)
            if isinstance(result, raw_http.HttpError):
                self._stopping.wait(RECONNECT_SECONDS)

    def end(self):
        self._stopping.set()
        for thread in self._threads:
            thread.join(timeout=REQUEST_TIMEOUT + 5)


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


def wrong_password_judge(result, tally):
    """Counts the answers to a wrong password: 401 is the one expected."""
    if isinstance(result, raw_http.HttpError):
        tally.add("wrong password: %s" % result)
    else:
        tally.add("wrong password: %d" % result.status)


# ---- A flood of one request per connection, sent and left ------------------

class Flood:
    """count connections over seconds, spread evenly among threads, each
    sending request and closing at once without reading a byte.  Ends by
    itself once all are sent; end() stops it sooner and joins."""

    THREADS = 4

    def __init__(self, address, tally, count, seconds, request):
        self._stopping = threading.Event()
        self._started = time.monotonic()
        self._threads = [threading.Thread(target=self._run,
                                          args=(address, tally, request, first, count, seconds),
                                          daemon=True) for first in range(self.THREADS)]
        for thread in self._threads:
            thread.start()

    def _run(self, address, tally, request, first, count, seconds):
        for index in range(first, count, self.THREADS):
            if self._stopping.wait(max(0.0, self._started + seconds * index / count
                                       - time.monotonic())):
                return
            try:
                with socket.create_connection(address, timeout=CONNECT_TIMEOUT) as sock:
                    sock.sendall(request)
                tally.add("sent and left")
            except OSError:
                tally.add("connect or send errors")

    def end(self):
        self._stopping.set()
        for thread in self._threads:
            thread.join(timeout=CONNECT_TIMEOUT + 5)


# ---- TLS handshakes and nothing more -----------------------------------------

class HandshakeLoops:
    """count threads, each connecting, completing a TLS handshake (which
    costs the server one signature with its key) and closing, again and
    again.  source: the address the connections come from, else the
    system's choice.  end() lets the handshakes under way finish (within
    REQUEST_TIMEOUT) and joins."""

    def __init__(self, address, tally, count, context, source=None):
        self._stopping = threading.Event()
        self._source = (source, 0) if source else None
        self._threads = [threading.Thread(target=self._run, args=(address, tally, context),
                                          daemon=True) for _ in range(count)]
        for thread in self._threads:
            thread.start()

    def _run(self, address, tally, context):
        while not self._stopping.is_set():
            try:
                with socket.create_connection(address, timeout=REQUEST_TIMEOUT,
                                              source_address=self._source) as plain:
                    with context.wrap_socket(plain, server_hostname=address[0]):
                        tally.add("handshakes")
            except (OSError, ssl.SSLError):
                tally.add("handshake errors")
                self._stopping.wait(RECONNECT_SECONDS)

    def end(self):
        self._stopping.set()
        for thread in self._threads:
            thread.join(timeout=REQUEST_TIMEOUT + 5)
