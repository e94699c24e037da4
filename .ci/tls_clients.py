#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""vorpa-demo serving with a web-configuration file, as curl sees it: over
TLS from a CA made here, basic auth against bcrypt hashes made here, and
each client_auth_type with no client certificate, one from the CA and a
self-signed one.  A web configuration with an unknown key must make the
demo exit 2 naming its line.

  tls_clients.py DEMO WORKDIR

Every wait is bounded; each demo is stopped however it ends.  Exits 1 with
what is wrong when a check fails."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from served_demo import ServedDemo, end_on_sigterm  # noqa: E402
from tls_material import bcrypt_hash, make_pki  # noqa: E402

USER, PASSWORD = "prometheus", "correct horse battery staple"
problems = []


def fail(message):
    print(f"tls_clients: {message}", file=sys.stderr)
    sys.exit(1)


def expect(ok, message):
    """Records a failed check and goes on, so that one run shows them all."""
    if not ok:
        problems.append(message)
        print(f"tls_clients: FAILED: {message}", file=sys.stderr)


def curl(url, *args):
    """(exit status, HTTP status or 0, the response's header block, curl's
    error text) of one GET."""
    done = subprocess.run(
        ["curl", "-sS", "--max-time", "10", "-D", "-", "-o", "/dev/null",
         "-w", "\n%{http_code}", *args, url],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace", timeout=30)
    headers, _, code = done.stdout.rpartition("\n")
    return done.returncode, int(code or 0), headers, done.stderr.strip()


def write_config(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return path


def tls_block(pki, client_auth=None):
    text = (f"tls_server_config:\n  cert_file: {pki.server_cert}\n"
            f"  key_file: {pki.server_key}\n")
    if client_auth:
        text += f"  client_auth_type: {client_auth}\n  client_ca_file: {pki.ca_cert}\n"
    return text


def start(demo, work, name, config):
    served = ServedDemo(demo, ["--web-config", config], os.path.join(work, f"{name}.err"))
    url = served.wait_url(30)
    if url is None:
        served.stop()
        fail(f"{name}: the demo printed no URL:\n{served.log()}")
    if not url.startswith("https://"):
        served.stop()
        fail(f"{name}: the demo serves at {url}, not over https")
    return served


def check_bad_config(demo, work):
    """An unknown key on line 4: exit 2, the file's name and the line in
    the message, and no serving."""
    config = write_config(os.path.join(work, "unknown-key.yml"),
                          "# a key that the format does not have\n"
                          "basic_auth_users:\n"
                          f"  {USER}: '{bcrypt_hash(PASSWORD)}'\n"
                          "tls_client_config:\n"
                          "  cert_file: whatever.crt\n")
    done = subprocess.run([demo, "--plain", "--files", "3", "--mib", "1", "--serve", "0",
                           "--web-config", config],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True,
                          errors="replace", timeout=30)
    expect(done.returncode == 2, f"unknown key: exit {done.returncode}, not 2: {done.stderr!r}")
    expect(f"{config}:4:" in done.stderr and "tls_client_config" in done.stderr,
           f"unknown key: the message names neither line 4 nor the key: {done.stderr!r}")
    expect("serving progress" not in done.stderr,
           f"unknown key: the demo served anyway: {done.stderr!r}")
    print(f"unknown key: exit {done.returncode}, {done.stderr.strip()}")


def check_basic_auth(demo, work, pki):
    users = f"basic_auth_users:\n  {USER}: '{bcrypt_hash(PASSWORD)}'\n"
    config = write_config(os.path.join(work, "basic-auth.yml"), tls_block(pki) + users)
    served = start(demo, work, "basic-auth", config)
    try:
        metrics = f"https://127.0.0.1:{served.port}/metrics"
        ca = ("--cacert", pki.ca_cert)
        status, code, _, error = curl(metrics, *ca, "-u", f"{USER}:{PASSWORD}")
        expect(code == 200, f"basic auth: the right password got {code} ({status}: {error})")
        print(f"basic auth: the right password: {code}")
        # Both names the certificate carries verify.
        status, code, _, error = curl(f"https://localhost:{served.port}/progress.json", *ca,
                                      "-u", f"{USER}:{PASSWORD}")
        expect(code == 200, f"basic auth: https://localhost got {code} ({status}: {error})")
        for what, credentials in (("a wrong password", ("-u", f"{USER}:{PASSWORD}x")),
                                  ("an unknown user", ("-u", f"nobody:{PASSWORD}")),
                                  ("no credentials", ())):
            status, code, headers, error = curl(metrics, *ca, *credentials)
            challenge = [line for line in headers.splitlines()
                         if line.lower().startswith("www-authenticate:")]
            expect(code == 401, f"basic auth: {what} got {code}, not 401 ({status}: {error})")
            expect(len(challenge) == 1 and "basic" in challenge[0].lower(),
                   f"basic auth: {what}: no WWW-Authenticate: Basic in {headers!r}")
            print(f"basic auth: {what}: {code}, {challenge[0].strip() if challenge else '-'}")
        # The Host rule holds under TLS too, whoever asks.
        status, code, _, error = curl(metrics, *ca, "-u", f"{USER}:{PASSWORD}",
                                      "-H", "Host: rebind.test")
        expect(code == 421, f"basic auth: Host rebind.test got {code}, not 421 ({error})")
        # A client that does not verify the certificate still gets TLS,
        # never plain HTTP, on the port.
        status, code, _, error = curl(f"http://127.0.0.1:{served.port}/metrics",
                                      "-u", f"{USER}:{PASSWORD}")
        expect(code != 200, f"basic auth: plain HTTP on the TLS port got {code}")
        expect(served.running(), "basic auth: the demo ended while clients asked")
    finally:
        served.stop()


# Whether a client that offers no certificate, one from the CA, or a
# self-signed one gets an answer, for each client_auth_type.
NONE, FROM_CA, SELF_SIGNED = "no certificate", "a certificate from the CA", "a self-signed one"
CLIENT_AUTH = {
    "RequestClientCert": {NONE: True, FROM_CA: True, SELF_SIGNED: True},
    "RequireAnyClientCert": {NONE: False, FROM_CA: True, SELF_SIGNED: True},
    "VerifyClientCertIfGiven": {NONE: True, FROM_CA: True, SELF_SIGNED: False},
    "RequireAndVerifyClientCert": {NONE: False, FROM_CA: True, SELF_SIGNED: False},
}
# Under TLS 1.2 the server refuses a certificate within the handshake (curl
# 35); under 1.3 its alert comes after the client's Finished, so curl sees
# it on its first read (56).
REFUSED = {"1.2": (35,), "1.3": (35, 56)}


def check_client_auth(demo, work, pki):
    offers = {NONE: (),
              FROM_CA: ("--cert", pki.client_cert, "--key", pki.client_key),
              SELF_SIGNED: ("--cert", pki.rogue_cert, "--key", pki.rogue_key)}
    for client_auth, passes in CLIENT_AUTH.items():
        config = write_config(os.path.join(work, f"{client_auth}.yml"),
                              tls_block(pki, client_auth))
        served = start(demo, work, client_auth, config)
        try:
            url = f"https://127.0.0.1:{served.port}/progress.json"
            for offer, should_pass in passes.items():
                for version in REFUSED:
                    status, code, _, error = curl(url, "--cacert", pki.ca_cert, *offers[offer],
                                                  f"--tlsv{version}", "--tls-max", version)
                    what = f"{client_auth}, TLS {version}, {offer}"
                    if should_pass:
                        expect(status == 0 and code == 200,
                               f"{what}: got {code} (curl {status}: {error}), not 200")
                    else:
                        expect(status in REFUSED[version] and code == 0,
                               f"{what}: got {code} (curl {status}: {error}), "
                               "not a refused handshake")
                    print(f"{what}: {code if code else error}")
            expect(served.running(), f"{client_auth}: the demo ended while clients asked")
        finally:
            served.stop()


def main():
    end_on_sigterm("tls_clients")
    if len(sys.argv) != 3:
        fail("usage: tls_clients.py DEMO WORKDIR")
    demo, work = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    started = time.monotonic()
    pki = make_pki(os.path.join(work, "pki"))
    check_bad_config(demo, work)
    check_basic_auth(demo, work, pki)
    check_client_auth(demo, work, pki)
    if problems:
        fail(f"{len(problems)} checks failed; the demos' logs are in {work}")
    print("TLS, basic auth and client certificates as expected "
          f"({time.monotonic() - started:.1f} s)")


if __name__ == "__main__":
    main()
