// SPDX-License-Identifier: MIT
// The names a web-configuration file gives TLS 1.2 suites and curves (Go's,
// as the exporters' files spell them) and OpenSSL's names for them.  The
// loader (web_config.cc) refuses what is not served; the server's context
// (tls_context.cc) applies what is.  Pure: no OpenSSL call.

#ifndef VORPA_WATCH_TLS_NAMES_H_
#define VORPA_WATCH_TLS_NAMES_H_

#include <string>
#include <string_view>

namespace vorpa {
namespace watch {

// What a suite's name in cipher_suites stands for.
enum class SuiteKind {
  kServed,   // ECDHE with AES-GCM or ChaCha20-Poly1305 under TLS 1.2
  kWeak,     // a TLS 1.2 (or older) suite of Go's that is not that
  kTls13,    // a TLS 1.3 suite: not configurable, all are served
  kUnknown,  // none of Go's names
};

struct Suite {
  SuiteKind kind = SuiteKind::kUnknown;
  const char* openSslName = nullptr;  // set for kServed only
};

// The suite Go calls name (exact spelling, e.g.
// "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256").
Suite findSuite(std::string_view name);

// The names findSuite() gives kServed, ", " between them, for errors.
std::string servedSuiteNames();

// OpenSSL's names of all of them, ":" between them, in the server's
// default order of preference: a cipher list for SSL_CTX_set_cipher_list.
std::string defaultSuites();

// OpenSSL's group name ("P-256", "X25519") of the curve Go calls name
// ("CurveP256", "CurveP384", "CurveP521", "X25519"), or nullptr.
const char* findCurve(std::string_view name);

// Go's curve names, ", " between them, for errors.
std::string curveNames();

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TLS_NAMES_H_
