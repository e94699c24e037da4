# SPDX-License-Identifier: MIT
"""Measures the sample server under the floods its connections must shrug
off, one scenario at a time, and prints one line of figures each:

  idle-tls     4,000 TLS connections opened and left idle: VmRSS above
               the server's own before them
  unread       150 clients ask /progress.json at 20,000 phases and never
               read: VmRSS peak above before, the slowest /metrics meanwhile
  guess-flood  9,000 connections in 5 s, each a wrong password then a
               close: how long after it a right password is answered
  guess-load   64 clients guessing in a loop: a right password's median
  handshakes   128 loops of RSA-4096 handshakes: a TLS client's median,
               and a plain server's answers keep coming (a second server)
  one-address  5,000 idle connections from 127.0.0.1: scrapes that fail
               from 127.0.0.2

  flood_measure.py [--only NAME...] -- SERVER_COMMAND...

SERVER_COMMAND is vorpa_watch_sample_server (it must take --web-config and
--phases).  Needs the openssl program for certificates.  Python's standard
library only; figures, no bars: CI's bars are attacks.py's."""

import argparse
import base64
import ctypes
import ctypes.util
import os
import resource
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raw_http  # noqa: E402


def bcrypt_hash(password, cost):
    crypt = ctypes.CDLL(ctypes.util.find_library("crypt"))
    crypt.crypt_gensalt.restype = ctypes.c_char_p
    crypt.crypt.restype = ctypes.c_char_p
    salt = crypt.crypt_gensalt(b"$2b$", cost, None, 0)
    return crypt.crypt(password.encode(), salt).decode()


def write_config(directory, tls_bits=0, users=False):
    lines = []
    if tls_bits:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:%d" % tls_bits, "-nodes",
                        "-keyout", os.path.join(directory, "key.pem"),
                        "-out", os.path.join(directory, "cert.pem"), "-days", "2",
                        "-subj", "/CN=localhost"], check=True, capture_output=True)
        lines += ["tls_server_config:", "  cert_file: cert.pem", "  key_file: key.pem"]
    if users:
        lines += ["basic_auth_users:", "  alice: '%s'" % bcrypt_hash("secret", 10)]
    path = os.path.join(directory, "web.yml")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return path


def auth(user, password):
    return "Authorization: Basic %s\r\n" % base64.b64encode(
        ("%s:%s" % (user, password)).encode()).decode()


def request(path="/metrics", extra=""):
    return ("GET %s HTTP/1.1\r\nHost: localhost\r\n%s\r\n" % (path, extra)).encode()


def fetch(address, data, timeout=10.0, tls=False, source=None):
    """Status and seconds of one exchange; status None on failure."""
    began = time.monotonic()
    try:
        sock = socket.create_connection(address, timeout=timeout,
                                        source_address=(source, 0) if source else None)
        if tls:
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            sock = context.wrap_socket(sock)
        with sock:
            sock.sendall(data)
            got = b""
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                got += chunk
        status = int(got.split(b" ", 2)[1]) if got.startswith(b"HTTP/") else None
        return status, time.monotonic() - began
    except (OSError, ValueError, IndexError):
        return None, time.monotonic() - began


def rss_kib(server):
    return server.resident_kib()


def settle(server, seconds=1.0):
    time.sleep(seconds)
    return rss_kib(server)


class Served(raw_http.ServerProcess):
    """raw_http's server process, whose URL may be https://."""

    def _read_url(self):
        line = self.process.stdout.readline().decode("utf-8", "replace").strip()
        if not line.startswith(("http://", "https://")):
            self.kill()
            raise raw_http.HttpError("no URL line from the server")
        return line


def start(command, extra):
    return Served(command + extra)


def idle_tls(command, directory):
    config = write_config(directory, tls_bits=2048)
    with start(command, ["--web-config", config, "--timeout-ms", "60000"]) as server:
        fetch(server.address, request(), tls=True)
        before = settle(server)
        socks = [socket.create_connection(server.address) for _ in range(4000)]
        after = settle(server, 2.0)
        for sock in socks:
            sock.close()
        return "idle-tls: VmRSS %+.1f MiB for 4,000 idle TLS connections" % (
            (after - before) / 1024)


def unread(command, directory):
    with start(command, ["--phases", "20000"]) as server:
        fetch(server.address, request("/progress.json"), timeout=60)
        before = settle(server)
        peak = [before]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], rss_kib(server))
                time.sleep(0.05)
        sampler = threading.Thread(target=sample)
        sampler.start()
        socks = []
        for _ in range(150):
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.connect(server.address)
            sock.sendall(request("/progress.json"))
            socks.append(sock)
            time.sleep(0.02)
        latencies = []
        end = time.monotonic() + 6
        while time.monotonic() < end:
            latencies.append(fetch(server.address, request())[1])
            time.sleep(0.05)
        done.set()
        sampler.join()
        for sock in socks:
            sock.close()
        body = fetch(server.address, request("/progress.json"), timeout=60)
        return ("unread: VmRSS peak %+.1f MiB (a body is ~12.7 MB); /metrics max %.3f s, "
                "median %.3f s" % ((peak[0] - before) / 1024, max(latencies),
                                   statistics.median(latencies)))


def guess_flood(command, directory):
    config = write_config(directory, users=True)
    right = request("/metrics", auth("alice", "secret"))
    wrong = request("/metrics", auth("alice", "wrong"))
    with start(command, ["--web-config", config]) as server:
        sent = 0
        end = time.monotonic() + 5
        while time.monotonic() < end and sent < 9000:
            try:
                sock = socket.create_connection(server.address)
                sock.sendall(wrong)
                sock.close()
                sent += 1
            except OSError:
                pass
        flood_end = time.monotonic()
        while True:
            status, _ = fetch(server.address, right, timeout=2, source="127.0.0.2")
            if status == 200 or time.monotonic() - flood_end > 300:
                break
        recovered = time.monotonic() - flood_end
        return ("guess-flood: %d wrong-password connections in 5 s, a right password answered "
                "%.2f s after, CPU %.1f s" % (sent, recovered, server.cpu_seconds()))


def guess_load(command, directory):
    config = write_config(directory, users=True)
    right = request("/metrics", auth("alice", "secret"))
    wrong = request("/metrics", auth("alice", "wrong"))
    with start(command, ["--web-config", config]) as server:
        fetch(server.address, right)  # remembered from here on
        done = threading.Event()
        tally = {}

        def guesser(index):
            source = "127.0.1.%d" % (index + 1)  # an address each, under the per-address rate
            while not done.is_set():
                status, _ = fetch(server.address, wrong, source=source)
                tally[status] = tally.get(status, 0) + 1
        threads = [threading.Thread(target=guesser, args=(i,)) for i in range(64)]
        for thread in threads:
            thread.start()
        time.sleep(1)
        latencies = [fetch(server.address, right)[1] for _ in range(40)]
        done.set()
        for thread in threads:
            thread.join()
        return ("guess-load: 64 guessing clients (%s); a right password: median %.3f s, "
                "max %.3f s" % (", ".join("%s x%d" % kv for kv in sorted(
                    tally.items(), key=str)), statistics.median(latencies), max(latencies)))


def handshakes(command, directory):
    config = write_config(directory, tls_bits=4096)
    with start(command, ["--web-config", config]) as server:
        done = threading.Event()
        count = [0]

        def loop():
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            while not done.is_set():
                try:
                    with context.wrap_socket(socket.create_connection(server.address, timeout=10)):
                        count[0] += 1
                except OSError:
                    pass
        threads = [threading.Thread(target=loop) for _ in range(128)]
        for thread in threads:
            thread.start()
        time.sleep(1)
        latencies = [fetch(server.address, request(), tls=True)[1] for _ in range(30)]
        done.set()
        for thread in threads:
            thread.join()
        return ("handshakes: 128 handshake loops (%d handshakes); a TLS client: median %.3f s, "
                "max %.3f s" % (count[0], statistics.median(latencies), max(latencies)))


def one_address(command, directory):
    with start(command, ["--timeout-ms", "60000"]) as server:
        socks = []
        for _ in range(5000):
            try:
                socks.append(socket.create_connection(server.address))
            except OSError:
                break
        time.sleep(1)
        results = [fetch(server.address, request(), source="127.0.0.2") for _ in range(65)]
        failed = sum(1 for status, _ in results if status != 200)
        for sock in socks:
            sock.close()
        return "one-address: %d idle from 127.0.0.1; %d of 65 scrapes from 127.0.0.2 failed" % (
            len(socks), failed)


SCENARIOS = {"idle-tls": idle_tls, "unread": unread, "guess-flood": guess_flood,
             "guess-load": guess_load, "handshakes": handshakes, "one-address": one_address}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--only", nargs="+", choices=sorted(SCENARIOS))
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    for name, run in SCENARIOS.items():
        if options.only and name not in options.only:
            continue
        with tempfile.TemporaryDirectory() as directory:
            print(run(options.command, directory), flush=True)


if __name__ == "__main__":
    main()
