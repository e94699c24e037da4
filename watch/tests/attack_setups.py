# SPDX-License-Identifier: MIT
"""What the sample server of an attack serves with, and how the legitimate
client and the attackers reach it: plain HTTP, basic auth, or TLS with a
P-256 or an RSA-4096 server key.

    setups = Setups(directory)
    setup = setups.get("basic-auth")
    setup.args             # the server's extra arguments (--web-config FILE)
    setup.tls              # the legitimate client's ssl.SSLContext, or None
    setup.authorization    # its Authorization header line, or b""
    setup.wrong_authorization  # a header line with a wrong password

The keys, certificates and hashes are made by .ci/tls_material.py in
directory, once per kind, when a row first asks for it.  The password hash
has cost 10, the cost the exporters' documentation shows, so that a wrong
password costs the server what it costs a real one (about 60 ms of a
worker).

Python's standard library only."""

import base64
import collections
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".ci"))
from tls_material import bcrypt_hash, make_pki  # noqa: E402

USER = "alice"
PASSWORD = "right horse battery"
WRONG_PASSWORD = "wrong horse battery"
BCRYPT_COST = 10
RSA_BITS = 4096

KINDS = ("plain", "basic-auth", "tls", "tls-rsa4096")

Setup = collections.namedtuple("Setup", "kind args tls authorization wrong_authorization")


def authorization_line(user, password):
    token = base64.b64encode(("%s:%s" % (user, password)).encode())
    return b"Authorization: Basic " + token + b"\r\n"


def attacker_tls_context():
    """TLS as an attacker speaks it: no certificate checked, which costs the
    attacker less and the server the same."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


class Setups:
    """The setups of one run, made in directory (which must exist) as rows
    ask for them.  get() raises RuntimeError when openssl or bcrypt fails."""

    def __init__(self, directory):
        self._directory = directory
        self._made = {}

    def get(self, kind):
        if kind not in self._made:
            self._made[kind] = self._make(kind)
        return self._made[kind]

    def _make(self, kind):
        if kind == "plain":
            return Setup(kind, [], None, b"", b"")
        where = os.path.join(self._directory, kind)
        os.makedirs(where, exist_ok=True)
        config = os.path.join(where, "web.yml")
        if kind == "basic-auth":
            with open(config, "w", encoding="utf-8") as out:
                out.write("basic_auth_users:\n  %s: %s\n"
                          % (USER, bcrypt_hash(PASSWORD, cost=BCRYPT_COST)))
            return Setup(kind, ["--web-config", config], None, authorization_line(USER, PASSWORD),
                         authorization_line(USER, WRONG_PASSWORD))
        if kind not in KINDS:
            raise ValueError("no setup %r" % kind)
        pki = make_pki(where, server_rsa_bits=RSA_BITS if kind == "tls-rsa4096" else None)
        with open(config, "w", encoding="utf-8") as out:
            out.write("tls_server_config:\n  cert_file: %s\n  key_file: %s\n"
                      % (pki.server_cert, pki.server_key))
        legit = ssl.create_default_context(cafile=pki.ca_cert)
        return Setup(kind, ["--web-config", config], legit, b"", b"")
