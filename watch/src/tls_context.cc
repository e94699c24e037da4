// SPDX-License-Identifier: MIT
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "small_file.h"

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

// OpenSSL's reason for the error it met last, with its queue emptied.
std::string sslReason() {
  const unsigned long code = ERR_peek_last_error();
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
int noPassword(char*, int, int, void*) { return 0; }

// Neither asks for a certificate's chain to verify nor looks at it.
int acceptAny(int, X509_STORE_CTX*) { return 1; }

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

std::string useCertificateChain(boost::asio::ssl::context& context, const std::string& path) {
  std::string pem;
  std::string problem = readSmallFile(path, pem);
  if (!problem.empty()) return fileError("cert_file", path, problem);
  boost::system::error_code error;
  context.use_certificate_chain(boost::asio::buffer(pem), error);
  ERR_clear_error();
  if (error) return fileError("cert_file", path, error.message());
  return {};
}

std::string usePrivateKey(SSL_CTX* context, const std::string& path) {
  std::string pem;
  std::string problem = readSmallFile(path, pem);
  if (!problem.empty()) return fileError("key_file", path, problem);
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

// Trusts each certificate of the file for client certificates, and names
// it in certificate requests.
std::string useClientCas(SSL_CTX* context, const std::string& path) {
  std::string pem;
  std::string problem = readSmallFile(path, pem);
  if (!problem.empty()) return fileError("client_ca_file", path, problem);
  const Bio bio = memoryBio(pem);
  if (!bio) return fileError("client_ca_file", path, sslReason());
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int count = 0;
  for (;;) {
    const Certificate ca(PEM_read_bio_X509(bio.get(), nullptr, noPassword, nullptr));
    if (!ca) break;
    if (X509_STORE_add_cert(store, ca.get()) != 1 ||
        SSL_CTX_add_client_CA(context, ca.get()) != 1) {
      return fileError("client_ca_file", path, sslReason());
    }
    ++count;
  }
  // The loop ends at the end of the file, where OpenSSL finds no further
  // "BEGIN" line, or at a certificate it cannot read.
  const unsigned long last = ERR_peek_last_error();
  if (last != 0 &&
      !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)) {
    return fileError("client_ca_file", path, sslReason());
  }
  ERR_clear_error();
  if (count == 0) return fileError("client_ca_file", path, "no PEM certificate");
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

}  // namespace

std::string configureTls(boost::asio::ssl::context& context, const TlsServerConfig& tls) {
  SSL_CTX* native = context.native_handle();
  std::string error = useCertificateChain(context, tls.certFile);
  if (error.empty()) error = usePrivateKey(native, tls.keyFile);
  if (error.empty() && !tls.clientCaFile.empty()) error = useClientCas(native, tls.clientCaFile);
  if (!error.empty()) return error;

  if (SSL_CTX_set_min_proto_version(native, protocolVersion(tls.minVersion)) != 1) {
    return "min_version: " + sslReason();
  }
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

}  // namespace watch
}  // namespace vorpa
