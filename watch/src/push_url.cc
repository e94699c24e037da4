// SPDX-License-Identifier: MIT
#include "push_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

// Takes a push URL apart and builds the path of a grouping key on it. parsePushUrl() screens the
// bytes, removes the scheme, cuts the authority from the path and has splitAuthority() check host
// and port, working on a local PushUrl that reaches the caller only on success. groupingPath()
// then joins the stored prefix with the job and instance segments, which switch to base64 where
// the plain value would not do.
bool isAlphaNumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char c) {
  return isAlphaNumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// isxdigit() is undefined for negative values, which a plain char can hold, hence the cast.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// RFC 3986's pchar and '/', with each '%' followed by two hex digits.
bool isPathText(std::string_view path) {
  constexpr std::string_view kAllowed = "!$&'()*+,;=:@/";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '%') {
      // Both digits must lie inside path: in "/a%2" the '%' is at 2 and the size is 4, so 2 + 2
      // reaches the end and it is refused.
      if (i + 2 >= path.size() || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!isUnreserved(c) && kAllowed.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// An IPv4 address is made of digits and dots, so it passes here as a name does.
bool isHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return isAlphaNumeric(c) || c == '-' || c == '.' || c == '_';
  });
}

// Only text is folded, so prefix must be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Sets host and port (digits, or empty for none) from "HOST[:PORT]".
std::string splitAuthority(std::string_view authority, std::string& host, std::string& port) {
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "an IPv6 address without its ']'";
    host = std::string(authority.substr(1, close - 1));
    in6_addr address{};
    // Used only to validate; the binary address is discarded and host keeps its text.
    if (inet_pton(AF_INET6, host.c_str(), &address) != 1) {
      return "the address in brackets is not IPv6";
    }
    rest = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    host = std::string(authority.substr(0, colon));
    if (host.empty()) return "no host";
    if (!isHostName(host)) return "the host is not a name or an address";
    // rest keeps the colon, so "host:" leaves ":" and is refused for its empty port, while "host"
    // leaves nothing and means no port.
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  port.clear();
  if (rest.empty()) return {};
  if (rest.front() != ':') return "something after the host that is not a port";
  port = std::string(rest.substr(1));
  // At most five digits get through, so stoi() below can neither throw nor overflow. "00080" is
  // accepted and becomes "80".
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return "the port is not a number";
  }
  const int number = std::stoi(port);
  if (number < 1 || number > 65535) return "the port is not 1 to 65535";
  port = std::to_string(number);  // no leading zeros
  return {};
}

}  // namespace

std::string parsePushUrl(std::string_view url, PushUrl& out) {
  // Comes first, so that the later steps meet only visible ASCII.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return "a space, control or non-ASCII character";
  }
  PushUrl parsed;
  std::string_view rest;
  if (startsWithNoCase(url, "https://")) {
    parsed.tls = true;
    rest = url.substr(8);
  } else if (startsWithNoCase(url, "http://")) {
    rest = url.substr(7);
  } else {
    return "not http:// or https://";
  }
  // Searches all that follows the scheme, so a '?' right after the host is caught as well as one
  // in the path.
  if (rest.find_first_of("?#") != std::string_view::npos) return "a query or fragment";
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) {
    return "user info in the URL: give basic_auth in the web configuration instead";
  }
  std::string port;
  if (std::string problem = splitAuthority(authority, parsed.host, port); !problem.empty()) {
    return problem;
  }
  // Keeps the brackets of an IPv6 address and the port's spelling, unlike host and port.
  parsed.hostField = std::string(authority);
  parsed.port = port.empty() ? (parsed.tls ? "443" : "80") : port;
  std::string_view prefix = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (!isPathText(prefix)) return "a path with a character that must be percent-encoded";
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  // With its trailing slashes gone, "/a/b//" is stored as "/a/b" and "/" as "", so adding
  // "/metrics/" makes no double slash.
  parsed.prefix = std::string(prefix);
  out = std::move(parsed);
  return {};
}

std::string groupingSegment(std::string_view name, std::string_view value) {
  // all_of() is true for an empty range, so emptiness needs a test of its own.
  const bool plain = !value.empty() && value != "." && value != ".." &&
                     std::all_of(value.begin(), value.end(), isUnreserved);
  if (plain) return std::string(name) + "/" + std::string(value);
  if (value.empty()) return std::string(name) + "@base64/=";
  std::string encoded = snapshot::base64(value);
  std::replace(encoded.begin(), encoded.end(), '+', '-');
  // A '/' from the base64 alphabet would split the value into two path segments. For a value "a/b"
  // the encoding is "YS9i", giving "instance@base64/YS9i" for the name "instance".
  std::replace(encoded.begin(), encoded.end(), '/', '_');
  return std::string(name) + "@base64/" + encoded;
}

std::string groupingPath(const PushUrl& url, std::string_view job, std::string_view instance) {
  // Prefix "/a", job "nightly" and instance "db-1" give "/a/metrics/job/nightly/instance/db-1".
  return url.prefix + "/metrics/" + groupingSegment("job", job) + "/" +
         groupingSegment("instance", instance);
}

}  // namespace watch
}  // namespace vorpa
