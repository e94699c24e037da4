// SPDX-License-Identifier: MIT
// The web-configuration file that Prometheus exporters read, for TLS and
// basic auth on the server:
//
//   tls_server_config:
//     cert_file: server.crt          # PEM: the certificate, then its chain
//     key_file: server.key           # PEM: its private key
//     client_auth_type: NoClientCert # or RequestClientCert,
//                                    # RequireAnyClientCert,
//                                    # VerifyClientCertIfGiven,
//                                    # RequireAndVerifyClientCert
//     client_ca_file: ca.crt         # PEM: the CAs that sign client certs
//     min_version: TLS12             # or TLS13 (TLS10 and TLS11 are
//                                    # refused: never served)
//     max_version: TLS13             # or TLS12; not below min_version
//     cipher_suites:                 # TLS 1.2's, in Go's names; none:
//       - TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256  # all six below
//     prefer_server_cipher_suites: true  # false: the client's order
//     curve_preferences: [X25519, CurveP256] # or CurveP384, CurveP521;
//                                    # none: OpenSSL's default groups
//   basic_auth_users:
//     alice: $2y$10$...              # bcrypt hash of her password
//
// and, for a host that also pushes its metrics to a gateway (push.h), the
// client side in the manner of Prometheus's HTTP client configuration:
//
//   push_client_config:
//     basic_auth:
//       username: job-pusher
//       password_file: push.pass       # or password: ..., not both;
//                                      # neither: an empty password
//     tls_config:
//       ca_file: ca.crt                # PEM: the CAs the gateway's cert
//                                      # must lead to; none: the system's
//       cert_file: client.crt          # PEM: a client certificate, and
//       key_file: client.key           # its key, to present when asked
//       server_name: gateway.example   # the name to verify and send (SNI);
//                                      # none: the URL's host
//       insecure_skip_verify: false    # true checks nothing of the gateway
//
// Parsing is strict, as the exporters' is: a key that is not one of these
// is an error, and so is a key given twice.
//
// cipher_suites takes only the suites served by default, ECDHE key
// exchange with an AEAD cipher:
//   TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256
//   TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256
//   TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384
//   TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384
//   TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256
//   TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256
// A list narrows them to its own, and orders them while the server's
// preference holds.  Go's other names (RSA key exchange, CBC, RC4, 3DES)
// are refused: they are never served.  TLS 1.3's suites are not
// configurable, as in Go: every one of them is forward-secret AEAD and
// all are served, so naming one (TLS_AES_128_GCM_SHA256, ...) is refused
// too.  An ECDSA suite serves only an ECDSA (or Ed25519) key and an RSA
// one only an RSA key: a list with none for the key, while min_version is
// TLS12, is refused by the server's start (configureTls()), which reads
// the key.  An empty list ("[]") of cipher_suites or curve_preferences is
// the default, as in Go.

#ifndef VORPA_WATCH_WEB_CONFIG_H_
#define VORPA_WATCH_WEB_CONFIG_H_

#include <optional>
#include <string>
#include <vector>

#include "vorpa/watch/basic_auth_user.h"

namespace vorpa {
namespace watch {

// Which client certificates the server asks for, with the meanings of Go's
// tls.ClientAuthType, whose names the file uses.
enum class ClientAuth {
  kNoClientCert,                // asks for none
  kRequestClientCert,           // asks, takes none or any, checks nothing
  kRequireAnyClientCert,        // requires one, checks nothing
  kVerifyClientCertIfGiven,     // takes none; one given must verify
  kRequireAndVerifyClientCert,  // requires one that verifies
};

enum class TlsVersion { kTls10, kTls11, kTls12, kTls13 };

struct TlsServerConfig {
  // Paths of PEM files.  loadWebConfig() joins a relative name in the file
  // to the directory of the file's path as given (so they stay relative to
  // the working directory when that path was).
  std::string certFile;
  std::string keyFile;
  std::string clientCaFile;  // empty for none
  ClientAuth clientAuth = ClientAuth::kNoClientCert;
  // The oldest version served: kTls12 or kTls13.  kTls10 and kTls11 are
  // refused, by loadWebConfig() and by the server's start.
  TlsVersion minVersion = TlsVersion::kTls12;
  // The newest version served: kTls12 or kTls13, not below minVersion;
  // refused otherwise, as minVersion is.
  TlsVersion maxVersion = TlsVersion::kTls13;
  // TLS 1.2's suites, by Go's names (see above), in the server's order of
  // preference; empty: the six forward-secret AEAD suites.  A name that
  // is not one of the six is refused, by loadWebConfig() and by the
  // server's start.
  std::vector<std::string> cipherSuites;
  // Whether the server picks the suite (by cipherSuites' order) rather
  // than the client (by its own).
  bool preferServerCipherSuites = true;
  // The key-exchange groups, by Go's names (CurveP256, CurveP384,
  // CurveP521, X25519), in the server's order; empty: OpenSSL's default.
  // Refused as cipherSuites are when unknown.
  std::vector<std::string> curvePreferences;
};

// The client side of TLS, for a push to an https:// URL.
struct TlsClientConfig {
  // Paths of PEM files, joined to the file's directory as the server's
  // are; empty for none.
  std::string caFile;    // empty: the system's trusted CAs
  std::string certFile;  // with keyFile, or neither
  std::string keyFile;
  std::string serverName;  // empty: the host of the URL
  bool insecureSkipVerify = false;
};

struct PushClientConfig {
  // Sent as basic auth when username is not empty.  A password_file's
  // contents are read by loadWebConfig(), without the white space around
  // them, as Prometheus reads such a file; an empty one is refused.
  std::string username;
  std::string password;
  TlsClientConfig tls;
};

struct WebConfig {
  std::optional<TlsServerConfig> tls;  // none: plain HTTP
  std::vector<BasicAuthUser> users;    // in the file's order; none: no auth
  PushClientConfig push;               // all empty when the file has none
};

// Reads the file at path into out.  An empty file, or one that is only
// "{}", is a valid config with nothing in it.  Returns an empty string, or
// one line that says what is wrong, as "PATH:LINE:COLUMN: reason" (or
// "PATH: reason" when no place in the file is to blame):
//   - the file cannot be read, is not a regular file (a FIFO or a device
//     is refused without blocking) or is larger than 1 MiB;
//   - it is not YAML, holds more than one document (counted up to the
//     second, never all loaded: some malformed files, "," among them,
//     would make the parser hand over empty documents without end), or is
//     not a map;
//   - an unknown or repeated key, a value of the wrong kind (a list where a
//     name goes), an empty value;
//   - a client_auth_type, min_version or max_version that is none of the
//     names above, a min_version or max_version of TLS10 or TLS11, a
//     max_version below min_version;
//   - a cipher_suites or curve_preferences that is not a list of names,
//     a suite that is not served (see above: unknown, weak or TLS 1.3's)
//     or a curve that is none of the four, at the name's line; a
//     prefer_server_cipher_suites that is not true or false;
//   - a cert_file without a key_file or the other way round, a
//     tls_server_config with neither, a client_auth_type that verifies with
//     no client_ca_file, or a client_ca_file with NoClientCert;
//   - a user name with a colon (basic auth could never send it), a hash
//     that is not bcrypt;
//   - a cert_file, key_file or client_ca_file that cannot be read (as
//     above).  Their contents are checked by configureTls(), not here;
//   - in push_client_config: a basic_auth without username, with both
//     password and password_file, a username with a colon; an
//     insecure_skip_verify that is not true or false; a cert_file without
//     a key_file or the other way round; a password_file, ca_file,
//     cert_file or key_file that cannot be read (as above).  The
//     certificates are checked by configureTlsClient().
// The reason holds path, and names and values from the file, as bytes as
// they are: escape it before it goes to a terminal.  No hash or password is
// ever put in it.  Nothing is thrown: running out of memory is a reason
// too ("PATH: " and what the exception says).  On error out is not
// changed.
std::string loadWebConfig(const std::string& path, WebConfig& out);

// As loadWebConfig(), with text as the contents of the file at path, which
// is not read (the files it names are).  A text larger than the 1 MiB a
// file may hold is refused as such a file is.  This is the loader's core,
// which tests and the fuzz target call without writing a file.
std::string parseWebConfig(const std::string& path, const std::string& text, WebConfig& out);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_WEB_CONFIG_H_
