// SPDX-License-Identifier: MIT
// OpenSSL contexts set up from a web config: a server's from its
// tls_server_config, a pushing client's from push_client_config.

#ifndef VORPA_WATCH_TLS_CONTEXT_H_
#define VORPA_WATCH_TLS_CONTEXT_H_

#include <string>

#include <boost/asio/ssl/context.hpp>

#include "vorpa/watch/web_config.h"

namespace vorpa {
namespace watch {

// Loads tls's certificate chain and private key into context (a server's),
// sets the versions it accepts (minVersion to maxVersion, each TLS 1.2 or
// 1.3: an older one, or a maxVersion below minVersion, is refused), the
// suites it serves under TLS 1.2 (cipherSuites, by OpenSSL's names for
// Go's; by default ECDHE with AES-GCM or ChaCha20-Poly1305, all six; a
// name that is not one of those is refused, and so is a list with no suite
// for the key's type, ECDSA or RSA, while TLS 1.2 is served), whose order
// counts with
// preferServerCipherSuites (TLS 1.3's are all forward-secret AEAD, and
// not configurable), the key-exchange groups (curvePreferences, refused
// when unknown; by default OpenSSL's) and the client certificates it asks
// for, with Go's meanings of client_auth_type:
//   NoClientCert                asks for none
//   RequestClientCert           asks; takes none, or any without checking it
//   RequireAnyClientCert        requires one; takes any without checking it
//   VerifyClientCertIfGiven     asks; takes none, or one that verifies
//   RequireAndVerifyClientCert  requires one that verifies
// where "verifies" means a chain to a CA of client_ca_file and the purpose
// of TLS client.  The CAs of client_ca_file, when given, are named to the
// client in the certificate request in every mode.  Sessions carry an id
// context, so that a client with a verified certificate can resume one.
//
// Every file is read without blocking (see loadWebConfig()); an encrypted
// private key is refused, never asked a password for.  Returns an empty
// string, or one line that names the file and says why it could not be
// used (unreadable, no PEM certificate or key in it, a key that does not
// match the certificate), or the setting that cannot ("min_version: ...",
// "cipher_suites: ...").  The reason holds the path as it is: escape it
// before it goes to a terminal.  On error, context may be partly set up and
// must not serve; OpenSSL's error queue of the calling thread is left
// empty either way.
std::string configureTls(boost::asio::ssl::context& context, const TlsServerConfig& tls);

// Sets up context (a client's) to verify the server's certificate: a chain
// to a CA of tls.caFile, or of the system's store when it is empty, TLS
// 1.2 at least; and loads the client certificate and key when given.
// Nothing is checked with insecureSkipVerify.  The name is checked per
// connection, by verifyServerName().  Returns an empty string, or one line
// as configureTls() gives, naming ca_file, cert_file or key_file; the same
// holds of its reason, the context and OpenSSL's error queue.
std::string configureTlsClient(boost::asio::ssl::context& context, const TlsClientConfig& tls);

// Makes ssl (a client's connection) send name as its server name (SNI)
// unless it is an IP address, and, unless tls.insecureSkipVerify, accept
// only a certificate for name: a DNS name, or the IP address name is.
// name is tls.serverName when set, else host.  Returns false when OpenSSL
// refused, with its queue emptied.
bool verifyServerName(SSL* ssl, const TlsClientConfig& tls, const std::string& host);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TLS_CONTEXT_H_
