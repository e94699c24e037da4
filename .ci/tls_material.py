# SPDX-License-Identifier: MIT
"""Keys, certificates and password hashes made for one check, with the
openssl command line and python3's crypt (or htpasswd from apache2-utils
where a python3 has no crypt any more), into a directory of its own:

    pki = make_pki(directory)
    pki.ca_cert                        # the test CA
    pki.server_cert, pki.server_key    # from the CA: IP:127.0.0.1, DNS:localhost
    pki.client_cert, pki.client_key    # from the CA, for clientAuth
    pki.rogue_cert, pki.rogue_key      # self-signed, from no CA the server knows
    bcrypt_hash("secret")              # "$2b$08$..."
    bcrypt_hash("secret", cost=10)     # "$2b$10$...", as exporters' docs show

Every key is a fresh P-256 key (but the server's with server_rsa_bits, an
RSA key of that size, whose signature costs the server far more per
handshake) and every certificate lasts two days, so nothing here outlives
the run that made it."""

import os
import shutil
import subprocess
import warnings
from types import SimpleNamespace

with warnings.catch_warnings():
    # Deprecated since 3.11 and gone in 3.13, where htpasswd takes over.
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import crypt
    except ImportError:
        crypt = None

DAYS = "2"


def _openssl(*args):
    done = subprocess.run(["openssl", *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)}: {done.stderr.strip()}")


def _new_key(path, rsa_bits=None):
    if rsa_bits:
        _openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", f"rsa_keygen_bits:{rsa_bits}",
                 "-out", path)
    else:
        _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                 path)


def _self_signed(directory, name, subject):
    key, cert = os.path.join(directory, f"{name}.key"), os.path.join(directory, f"{name}.crt")
    _new_key(key)
    _openssl("req", "-x509", "-new", "-key", key, "-subj", subject, "-days", DAYS,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", cert)
    return cert, key


def _signed(directory, name, subject, extensions, ca_cert, ca_key, rsa_bits=None):
    key, cert = os.path.join(directory, f"{name}.key"), os.path.join(directory, f"{name}.crt")
    request = os.path.join(directory, f"{name}.csr")
    extfile = os.path.join(directory, f"{name}.ext")
    _new_key(key, rsa_bits)
    _openssl("req", "-new", "-key", key, "-subj", subject, "-out", request)
    with open(extfile, "w", encoding="ascii") as out:
        out.write("basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n" + extensions)
    _openssl("x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
             "-CAcreateserial", "-days", DAYS, "-extfile", extfile, "-out", cert)
    return cert, key


def make_pki(directory, server_rsa_bits=None):
    """A CA, a server and a client certificate from it, and a self-signed
    client certificate, as PEM files in directory (made if missing); the
    server's key is RSA of server_rsa_bits when given.  Raises RuntimeError
    with openssl's message when openssl fails."""
    os.makedirs(directory, exist_ok=True)
    ca_cert, ca_key = _self_signed(directory, "ca", "/CN=vorpa CI test CA")
    server_cert, server_key = _signed(
        directory, "server", "/CN=localhost",
        "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n",
        ca_cert, ca_key, server_rsa_bits)
    client_cert, client_key = _signed(directory, "client", "/CN=vorpa CI client",
                                      "extendedKeyUsage=clientAuth\n", ca_cert, ca_key)
    rogue_cert, rogue_key = _self_signed(directory, "rogue", "/CN=vorpa CI client")
    return SimpleNamespace(ca_cert=ca_cert, server_cert=server_cert, server_key=server_key,
                           client_cert=client_cert, client_key=client_key,
                           rogue_cert=rogue_cert, rogue_key=rogue_key)


def bcrypt_hash(password, cost=8):
    """password's bcrypt hash at cost (2^cost rounds; 8 is cheap enough for a
    test), the form the web configuration takes.  Raises RuntimeError when
    neither crypt nor htpasswd makes one."""
    if crypt is not None:
        hashed = crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << cost))
    elif shutil.which("htpasswd"):
        done = subprocess.run(["htpasswd", "-nbBC", str(cost), "user", password],
                              capture_output=True,
                              text=True, timeout=60, check=True)
        hashed = done.stdout.strip().partition(":")[2]
    else:
        raise RuntimeError("no bcrypt here: python3 has no crypt; apt-get install apache2-utils")
    if not hashed or not hashed.startswith("$2"):
        raise RuntimeError(f"no bcrypt hash made: {hashed!r}")
    return hashed
