// SPDX-License-Identifier: MIT
#include "vorpa/watch/basic_auth_user.h"

#include <algorithm>

namespace vorpa {
namespace watch {
namespace {

// Checks that a string has the shape of a bcrypt hash, without hashing anything: fixed length,
// known prefix, a two-digit cost from 4 to 31, then digits of bcrypt's own alphabet.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBcryptDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '/';
}

}  // namespace

bool isBcryptHash(std::string_view hash) {
  constexpr std::size_t kLength = 60;  // "$2b$10$" and 53 digits
  // The length is checked first, so the fixed indexes below stay inside the view.
  if (hash.size() != kLength || hash.compare(0, 2, "$2") != 0) return false;
  if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
  if (hash[3] != '$' || hash[6] != '$') return false;
  if (!isDigit(hash[4]) || !isDigit(hash[5])) return false;
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  if (cost < 4 || cost > 31) return false;
  return std::all_of(hash.begin() + 7, hash.end(), isBcryptDigit);
}

}  // namespace watch
}  // namespace vorpa
