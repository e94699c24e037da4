// SPDX-License-Identifier: MIT
// HTTP basic auth (RFC 7617) against bcrypt hashes, as the users of a
// web-configuration file give them (loadWebConfig() in web_config.h reads
// them; this header needs only the users, basic_auth_user.h).

#ifndef VORPA_WATCH_BASIC_AUTH_H_
#define VORPA_WATCH_BASIC_AUTH_H_

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorpa/watch/basic_auth_user.h"

namespace vorpa {
namespace watch {

// Checks Authorization header values against a fixed set of users.
// Thread-safe: allows() may be called from any number of threads at once.
class BasicAuth {
 public:
  // REQUIRES: each hash passes isBcryptHash() and each name appears once
  // and has no colon, as loadWebConfig() makes sure.
  explicit BasicAuth(const std::vector<BasicAuthUser>& users);
  BasicAuth(const BasicAuth&) = delete;
  BasicAuth& operator=(const BasicAuth&) = delete;

  // Whether there is any user, that is whether requests must carry
  // credentials at all.
  bool enabled() const { return !hashes_.empty(); }

  // Whether authorization, the value of a request's Authorization header,
  // is "Basic " (the scheme in any case, then one or more spaces) and the
  // base64 of "USER:PASSWORD", with padding, for a user whose hash
  // PASSWORD matches.  A malformed value, a password with a NUL byte and
  // every value while !enabled() give false.
  //
  // Each check of a well-formed value costs one bcrypt at the user's cost;
  // an unknown user's costs one at the first user's hash, so that the time
  // taken does not tell a wrong name from a wrong password.  The values
  // that passed are remembered (a SHA-256 of the hash and the value, for
  // the last 64 of them), so that a scraper that comes every second pays
  // bcrypt once; a value that failed is never remembered.  As bcrypt does,
  // only the first 72 bytes of a password count.
  bool allows(std::string_view authorization) const;

  // Whether authorization is among the values that passed allows() lately
  // (the last 64), which it would then pass again: a SHA-256, no bcrypt,
  // so that a server can let a known scraper in before any queue of
  // checks.  false for every other value, right or wrong.
  bool remembered(std::string_view authorization) const;

 private:
  // Whether key (a SHA-256) is among the values that passed.
  bool passedBefore(const std::string& key) const;
  // Adds key to them, forgetting the oldest beyond 64.
  void rememberPassed(const std::string& key) const;

  std::unordered_map<std::string, std::string> hashes_;  // name -> hash
  std::string dummyHash_;  // the first user's hash; empty with no users

  mutable std::mutex mutex_;  // guards the two below
  mutable std::unordered_set<std::string> passed_;
  mutable std::deque<std::string> passedOrder_;  // oldest first
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_BASIC_AUTH_H_
