// SPDX-License-Identifier: MIT
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "small_file.h"
#include "tls_names.h"

namespace vorpa {
namespace watch {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Certificate = std::unique_ptr<X509, X509Free>;
using PrivateKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL's reason for the first error in its queue (the cause; those
// after it say what failed because of it), with the queue emptied.
std::string sslReason() {
  const unsigned long code = ERR_peek_error();
  const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
  ERR_clear_error();
  return reason != nullptr ? reason : "unknown OpenSSL error";
}

std::string fileError(const char* key, const std::string& path, const std::string& reason) {
  return std::string(key) + " \"" + path + "\": " + reason;
}

// A read-only memory BIO over contents, which must outlive it.
Bio memoryBio(const std::string& contents) {
  return Bio(BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())));
}

// Never gives a password, so that OpenSSL does not ask the terminal for
// one.
int noPassword(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) { return 0; }

// Neither asks for a certificate's chain to verify nor looks at it.
int acceptAny(int /*verified*/, X509_STORE_CTX* /*store*/) { return 1; }

int protocolVersion(TlsVersion version) {
  switch (version) {
    case TlsVersion::kTls10:
      return TLS1_VERSION;
    case TlsVersion::kTls11:
      return TLS1_1_VERSION;
    case TlsVersion::kTls12:
      return TLS1_2_VERSION;
    case TlsVersion::kTls13:
      return TLS1_3_VERSION;
  }
  return TLS1_2_VERSION;
}

// Reads every certificate of pem into certificates.  Returns an empty
// string, or OpenSSL's reason for the first it could not read.
std::string readCertificates(const std::string& pem, std::vector<Certificate>& certificates) {
  const Bio bio = memoryBio(pem);
  if (!bio) return sslReason();
  for (;;) {
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, noPassword, nullptr));
    if (!certificate) break;
    certificates.push_back(std::move(certificate));
  }
  // The loop ends where OpenSSL finds no further "BEGIN" line, at the end,
  // or at a certificate it cannot read.
  const unsigned long last = ERR_peek_last_error();
  if (last != 0 &&
      !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)) {
    return sslReason();
  }
  ERR_clear_error();
  if (certificates.empty()) return "no PEM certificate";
  return {};
}

// The server's certificate, then the chain that leads to its CA.
std::string useCertificateChain(SSL_CTX* context, const std::string& path) {
  std::string pem;
  std::string problem = readSmallFile(path, pem);
  std::vector<Certificate> chain;
  if (problem.empty()) problem = readCertificates(pem, chain);
  if (!problem.empty()) return fileError("cert_file", path, problem);
  if (SSL_CTX_use_certificate(context, chain.front().get()) != 1) {
    return fileError("cert_file", path, sslReason());
  }
  SSL_CTX_clear_chain_certs(context);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (SSL_CTX_add1_chain_cert(context, chain[i].get()) != 1) {
      return fileError("cert_file", path, sslReason());
    }
  }
  return {};
}

std::string usePrivateKey(SSL_CTX* context, const std::string& path) {
  std::string pem;
  std::string problem = readSmallFile(path, pem);
  if (!problem.empty()) return fileError("key_file", path, problem);
  // "BEGIN ENCRYPTED PRIVATE KEY", or the "Proc-Type: 4,ENCRYPTED" of the
  // older forms: OpenSSL would only say "bad decrypt".
  if (pem.find("ENCRYPTED") != std::string::npos) {
    return fileError("key_file", path,
                     "encrypted, and no password can be given: store the key unencrypted");
  }
  const Bio bio = memoryBio(pem);
  if (!bio) return fileError("key_file", path, sslReason());
  const PrivateKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr));
  if (!key) return fileError("key_file", path, "no PEM private key: " + sslReason());
  // Also checks that the key is the certificate's.
  if (SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
    return fileError("key_file", path, sslReason());
  }
  return {};
}

// Trusts each certificate of the file, the key named; with nameInRequests,
// also names it in certificate requests (a server's client CAs).
std::string useCas(SSL_CTX* context, const char* key, const std::string& path,
                   bool nameInRequests) {
  std::string pem;
  std::string problem = readSmallFile(path, pem);
  std::vector<Certificate> cas;
  if (problem.empty()) problem = readCertificates(pem, cas);
  if (!problem.empty()) return fileError(key, path, problem);
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  for (const Certificate& ca : cas) {
    if (X509_STORE_add_cert(store, ca.get()) != 1 ||
        (nameInRequests && SSL_CTX_add_client_CA(context, ca.get()) != 1)) {
      return fileError(key, path, sslReason());
    }
  }
  return {};
}

int verifyMode(ClientAuth clientAuth) {
  switch (clientAuth) {
    case ClientAuth::kNoClientCert:
      return SSL_VERIFY_NONE;
    case ClientAuth::kRequestClientCert:
    case ClientAuth::kVerifyClientCertIfGiven:
      return SSL_VERIFY_PEER;
    case ClientAuth::kRequireAnyClientCert:
    case ClientAuth::kRequireAndVerifyClientCert:
      return SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  }
  return SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
}

bool served(TlsVersion version) {
  return version == TlsVersion::kTls12 || version == TlsVersion::kTls13;
}

std::string useVersions(SSL_CTX* context, const TlsServerConfig& tls) {
  if (!served(tls.minVersion)) {
    return "min_version: TLS 1.0 and 1.1 are not served (TLS12 or TLS13)";
  }
  if (!served(tls.maxVersion)) {
    return "max_version: TLS 1.0 and 1.1 are not served (TLS12 or TLS13)";
  }
  if (static_cast<int>(tls.maxVersion) < static_cast<int>(tls.minVersion)) {
    return "max_version: below min_version";
  }
  if (SSL_CTX_set_min_proto_version(context, protocolVersion(tls.minVersion)) != 1) {
    return "min_version: " + sslReason();
  }
  if (SSL_CTX_set_max_proto_version(context, protocolVersion(tls.maxVersion)) != 1) {
    return "max_version: " + sslReason();
  }
  return {};
}

// TLS 1.2's suites, by OpenSSL's names (by default every suite served:
// ECDHE with AES-GCM or ChaCha20-Poly1305, for ECDSA and RSA keys, the
// server's order first); TLS 1.3's are left as they are, all
// forward-secret AEAD.
std::string useSuites(SSL_CTX* context, const TlsServerConfig& tls) {
  std::string list;
  for (const std::string& name : tls.cipherSuites) {
    const Suite suite = findSuite(name);
    if (suite.kind != SuiteKind::kServed) {
      return "cipher_suites: \"" + name + "\" is not served (" + servedSuiteNames() + ")";
    }
    list += (list.empty() ? "" : ":") + std::string(suite.openSslName);
  }
  // A list with no suite for the key would leave every TLS 1.2 client
  // without one: refused, unless TLS 1.2 is not served at all.
  const EVP_PKEY* key = SSL_CTX_get0_privatekey(context);
  if (!list.empty() && tls.minVersion == TlsVersion::kTls12 && key != nullptr) {
    const int type = EVP_PKEY_get_base_id(key);
    const bool rsa = type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS;
    if (list.find(rsa ? "ECDHE-RSA-" : "ECDHE-ECDSA-") == std::string::npos) {
      return std::string("cipher_suites: none is for the ") + (rsa ? "RSA" : "ECDSA") +
             " key of key_file, so no TLS 1.2 client could connect";
    }
  }
  if (SSL_CTX_set_cipher_list(context, (list.empty() ? defaultSuites() : list).c_str()) != 1) {
    return "cipher_suites: " + sslReason();
  }
  if (tls.preferServerCipherSuites) {
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
  } else {
    SSL_CTX_clear_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
  }
  return {};
}

std::string useCurves(SSL_CTX* context, const TlsServerConfig& tls) {
  if (tls.curvePreferences.empty()) return {};
  std::string list;
  std::vector<std::string> groups;
  for (const std::string& name : tls.curvePreferences) {
    const char* group = findCurve(name);
    if (group == nullptr) {
      return "curve_preferences: \"" + name + "\" is none of " + curveNames();
    }
    // OpenSSL refuses a list that names a group twice; Go takes it, and so
    // does the loader: the first place counts.
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) continue;
    groups.emplace_back(group);
    list += (list.empty() ? "" : ":") + std::string(group);
  }
  if (SSL_CTX_set1_groups_list(context, list.c_str()) != 1) {
    return "curve_preferences: " + sslReason();
  }
  return {};
}

}  // namespace

std::string configureTls(boost::asio::ssl::context& context, const TlsServerConfig& tls) {
  SSL_CTX* native = context.native_handle();
  std::string error = useCertificateChain(native, tls.certFile);
  if (error.empty()) error = usePrivateKey(native, tls.keyFile);
  if (error.empty() && !tls.clientCaFile.empty()) {
    error = useCas(native, "client_ca_file", tls.clientCaFile, true);
  }
  if (!error.empty()) return error;

  error = useVersions(native, tls);
  if (error.empty()) error = useSuites(native, tls);
  if (error.empty()) error = useCurves(native, tls);
  if (!error.empty()) return error;
  const bool checksNothing = tls.clientAuth == ClientAuth::kRequestClientCert ||
                             tls.clientAuth == ClientAuth::kRequireAnyClientCert;
  SSL_CTX_set_verify(native, verifyMode(tls.clientAuth), checksNothing ? acceptAny : nullptr);
  // Without an id context OpenSSL fails every resumption of a session
  // whose client certificate was asked for.
  static const unsigned char kSessionContext[] = "vorpa-watch";
  if (SSL_CTX_set_session_id_context(native, kSessionContext, sizeof kSessionContext - 1) != 1) {
    return "session id context: " + sslReason();
  }
  return {};
}

std::string configureTlsClient(boost::asio::ssl::context& context, const TlsClientConfig& tls) {
  SSL_CTX* native = context.native_handle();
  std::string error;
  if (!tls.certFile.empty()) error = useCertificateChain(native, tls.certFile);
  if (error.empty() && !tls.keyFile.empty()) error = usePrivateKey(native, tls.keyFile);
  if (error.empty() && !tls.caFile.empty()) error = useCas(native, "ca_file", tls.caFile, false);
  if (!error.empty()) return error;
  // Without a ca_file: the system's store, which may well be empty; the
  // handshake then fails and says why.
  if (tls.caFile.empty() && SSL_CTX_set_default_verify_paths(native) != 1) ERR_clear_error();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
    return "min_version: " + sslReason();
  }
  SSL_CTX_set_verify(native, tls.insecureSkipVerify ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  return {};
}

bool verifyServerName(SSL* ssl, const TlsClientConfig& tls, const std::string& host) {
  const std::string& name = tls.serverName.empty() ? host : tls.serverName;
  X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
  // An address is matched against the certificate's IP names, and is no
  // server name to send.
  const bool address = X509_VERIFY_PARAM_set1_ip_asc(parameters, name.c_str()) == 1;
  ERR_clear_error();
  if (!address && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
    ERR_clear_error();
    return false;
  }
  if (tls.insecureSkipVerify) return true;
  if (!address) {
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(parameters, name.c_str(), name.size()) != 1) {
      ERR_clear_error();
      return false;
    }
  }
  return true;
}

}  // namespace watch
}  // namespace vorpa
