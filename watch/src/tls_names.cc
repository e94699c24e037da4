// SPDX-License-Identifier: MIT
#include "tls_names.h"

#include <algorithm>
#include <iterator>

namespace vorpa {
namespace watch {
namespace {

// Looks up Go's spellings of TLS suites and curves by a linear, exact comparison against constant
// tables, and gives back OpenSSL's names for them. The served tables drive everything: the
// lookups, the lists quoted in errors and the default cipher list are all built from the same
// rows, so a changed row changes them together. The functions keep no state and can be called in
// any order.
struct NamePair {
  const char* go;
  const char* openSsl;
};

// In the server's default order of preference: AES-128-GCM, then
// AES-256-GCM, then ChaCha20-Poly1305, each for ECDSA then RSA keys.
constexpr NamePair kServedSuites[] = {
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305"},
};

// Go's other names before TLS 1.3: no forward secrecy (RSA key exchange),
// or no AEAD (CBC, RC4, 3DES).  Named, so that the error says why rather
// than "unknown".
constexpr const char* kWeakSuites[] = {
    "TLS_RSA_WITH_RC4_128_SHA",
    "TLS_RSA_WITH_3DES_EDE_CBC_SHA",
    "TLS_RSA_WITH_AES_128_CBC_SHA",
    "TLS_RSA_WITH_AES_256_CBC_SHA",
    "TLS_RSA_WITH_AES_128_CBC_SHA256",
    "TLS_RSA_WITH_AES_128_GCM_SHA256",
    "TLS_RSA_WITH_AES_256_GCM_SHA384",
    "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA",
    "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA",
    "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA",
    "TLS_ECDHE_RSA_WITH_RC4_128_SHA",
    "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA",
    "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA",
    "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA",
    "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256",
    "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256",
};

// Kept apart from the weak ones so that findSuite() can answer kTls13, for which the loader has
// its own error.
constexpr const char* kTls13Suites[] = {
    "TLS_AES_128_GCM_SHA256",
    "TLS_AES_256_GCM_SHA384",
    "TLS_CHACHA20_POLY1305_SHA256",
};

constexpr NamePair kCurves[] = {
    {"CurveP256", "P-256"},
    {"CurveP384", "P-384"},
    {"CurveP521", "P-521"},
    {"X25519", "X25519"},
};

template <std::size_t N>
std::string goNames(const NamePair (&pairs)[N]) {
  std::string list;
  for (const NamePair& pair : pairs) list += (list.empty() ? "" : ", ") + std::string(pair.go);
  return list;
}

// Comparing a string_view with a char pointer compares the characters, not the addresses, and the
// case counts.
template <std::size_t N>
bool among(const char* const (&names)[N], std::string_view name) {
  return std::any_of(std::begin(names), std::end(names),
                     [name](const char* known) { return name == known; });
}

}  // namespace

// The name in the result points to a string literal, so it stays valid after the call and nobody
// frees it.
Suite findSuite(std::string_view name) {
  for (const NamePair& pair : kServedSuites) {
    if (name == pair.go) return {SuiteKind::kServed, pair.openSsl};
  }
  if (among(kWeakSuites, name)) return {SuiteKind::kWeak, nullptr};
  if (among(kTls13Suites, name)) return {SuiteKind::kTls13, nullptr};
  return {};
}

std::string servedSuiteNames() { return goNames(kServedSuites); }

std::string defaultSuites() {
  std::string list;
  // The order of the rows becomes the order of preference, so moving a row changes which suite a
  // server prefers by default.
  for (const NamePair& pair : kServedSuites) {
    list += (list.empty() ? "" : ":") + std::string(pair.openSsl);
  }
  return list;
}

const char* findCurve(std::string_view name) {
  for (const NamePair& pair : kCurves) {
    if (name == pair.go) return pair.openSsl;
  }
  return nullptr;
}

std::string curveNames() { return goNames(kCurves); }

}  // namespace watch
}  // namespace vorpa
