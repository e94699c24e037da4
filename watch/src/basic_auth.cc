// SPDX-License-Identifier: MIT
#include "vorpa/watch/basic_auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

constexpr std::size_t kPassedRemembered = 64;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Splits an Authorization value "Basic base64(user:password)".  The value
// may come with the spaces and tabs around it that HTTP allows.
bool parseBasic(std::string_view value, std::string& user, std::string& password) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  constexpr std::string_view kScheme = "basic ";
  if (!startsWithNoCase(value, kScheme)) return false;
  value.remove_prefix(std::min(value.find_first_not_of(' ', kScheme.size()), value.size()));
  std::string decoded;
  if (!snapshot::decodeBase64(value, decoded)) return false;
  const auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

// Whether bcrypt of password with hash's cost and salt gives hash, compared
// in constant time.  crypt_rn fails (a null result) for a setting it does
// not know and for a password over 512 bytes.
bool bcryptMatches(const std::string& password, const std::string& hash) {
  // 32 KiB: too much for the stack of a server's thread.  Zeroed, as
  // crypt_rn wants it the first time.
  const auto data = std::make_unique<crypt_data>();
  const char* result = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
  if (result == nullptr || std::strlen(result) != hash.size()) return false;
  return CRYPTO_memcmp(result, hash.data(), hash.size()) == 0;
}

// The key under which a value that passed is remembered.  Hashes have one
// length, so hash then value is unambiguous.
std::string passedKey(const std::string& hash, std::string_view authorization) {
  const std::string both = hash + std::string(authorization);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(both.data(), both.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return {};  // no key: never remembered, never found
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

BasicAuth::BasicAuth(const std::vector<BasicAuthUser>& users) {
  for (const BasicAuthUser& user : users) hashes_.emplace(user.name, user.hash);
  if (!users.empty()) dummyHash_ = users.front().hash;
}

bool BasicAuth::allows(std::string_view authorization) const {
  std::string user;
  std::string password;
  if (!enabled() || !parseBasic(authorization, user, password)) return false;
  // crypt_rn reads a C string: "pass\0word" would be checked as "pass".
  if (password.find('\0') != std::string::npos) return false;
  const auto found = hashes_.find(user);
  if (found == hashes_.end()) {
    bcryptMatches(password, dummyHash_);  // for the time it takes only
    return false;
  }
  const std::string key = passedKey(found->second, authorization);
  if (!key.empty() && passedBefore(key)) return true;
  if (!bcryptMatches(password, found->second)) return false;
  if (!key.empty()) rememberPassed(key);
  return true;
}

bool BasicAuth::remembered(std::string_view authorization) const {
  std::string user;
  std::string password;
  if (!enabled() || !parseBasic(authorization, user, password)) return false;
  const auto found = hashes_.find(user);
  if (found == hashes_.end()) return false;
  const std::string key = passedKey(found->second, authorization);
  return !key.empty() && passedBefore(key);
}

bool BasicAuth::passedBefore(const std::string& key) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return passed_.count(key) != 0;
}

void BasicAuth::rememberPassed(const std::string& key) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Two threads may both have checked the same value.
  if (!passed_.insert(key).second) return;
  passedOrder_.push_back(key);
  if (passedOrder_.size() > kPassedRemembered) {
    passed_.erase(passedOrder_.front());
    passedOrder_.pop_front();
  }
}

}  // namespace watch
}  // namespace vorpa
