// SPDX-License-Identifier: MIT
// A user of basic auth as a web-configuration file gives one: a name and a
// bcrypt hash.  The loader of that file (web_config.h) produces them and
// the checker of credentials (basic_auth.h) takes them; neither includes
// the other, both include this.

#ifndef VORPA_WATCH_BASIC_AUTH_USER_H_
#define VORPA_WATCH_BASIC_AUTH_USER_H_

#include <string>
#include <string_view>

namespace vorpa {
namespace watch {

struct BasicAuthUser {
  std::string name;  // no colon: basic auth could not send one
  std::string hash;  // passes isBcryptHash()
};

// Whether hash has the form of a bcrypt hash: "$2a$", "$2b$" or "$2y$", a
// two-digit cost from 04 to 31, "$", then 53 characters of bcrypt's base64
// (./A-Za-z0-9): 22 of salt, 31 of digest.  Looks at the form only: no
// bcrypt is run.
bool isBcryptHash(std::string_view hash);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_BASIC_AUTH_USER_H_
