// SPDX-License-Identifier: MIT
#include "request_checks.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace vorpa {
namespace watch {
namespace http = boost::beast::http;

namespace {

// Both the configured names and the Host value pass through here, so "LocalHost" matches
// "localhost". The lambda takes unsigned char because std::tolower is undefined for a negative
// char.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The host of a Host value without its port: "[::1]" from "[::1]:9464",
// "localhost" from "localhost:9464"; empty when the port is not digits.
std::string hostName(std::string_view value) {
  std::string_view name = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    const std::size_t close = value.find(']');
    // An empty result stands for any malformed value, here a bracket that never closes; allows()
    // refuses it.
    if (close == std::string_view::npos) return {};
    name = value.substr(0, close + 1);
    port = value.substr(close + 1);
    if (!port.empty() && port.front() != ':') return {};
  } else if (const std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
    name = value.substr(0, colon);
    port = value.substr(colon);
  }
  // The port still carries its colon here, so "localhost:" reaches this branch and is refused once
  // the colon is gone, while "localhost" skips it.
  if (!port.empty()) {
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return {};
    }
  }
  return lowerCase(name);
}

// Tab passes because it is legal inside a header value. With a signed char, bytes from 0x80 up
// would be negative and fall under 0x20, hence the unsigned parameter.
bool hasControlByte(std::string_view value) {
  return std::any_of(value.begin(), value.end(),
                     [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

}  // namespace

HostRule::HostRule(bool loopback, const std::vector<std::string>& extraNames)
    : loopback_(loopback) {
  // These are compared with a host already stripped of its port, so they are to be given without
  // one, and an IPv6 address with its brackets.
  for (const std::string& name : extraNames) extraNames_.push_back(lowerCase(name));
}

bool HostRule::allows(std::string_view host) const {
  const std::string name = hostName(host);
  // Comes before the rules below, so a malformed or empty host is refused even where any name
  // would do.
  if (name.empty()) return false;
  if (std::find(extraNames_.begin(), extraNames_.end(), name) != extraNames_.end()) return true;
  if (loopback_) return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
  return extraNames_.empty();
}

Refusal checkRequest(const Request& request, const HostRule& hosts) {
  if (request.version() != 10 && request.version() != 11) return {400, "unsupported HTTP version"};
  if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > kMaxHeaderLines) {
    return {431, "request headers too large"};
  }
  if (request.target().size() > kMaxTargetBytes) return {414, "request target too long"};
  for (const auto& field : request) {
    if (hasControlByte(std::string_view(field.value().data(), field.value().size()))) {
      return {400, "control byte in a header"};
    }
  }
  // Counted first because operator[] gives only the first of several equal fields. The digit test
  // below also turns away a list such as "5, 5" and a sign as in "+5".
  const std::size_t lengths = request.count(http::field::content_length);
  if (lengths > 1) return {400, "more than one Content-Length"};
  if (lengths == 1) {
    const auto length = request[http::field::content_length];
    if (length.empty() || !std::all_of(length.begin(), length.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return {400, "Content-Length is not one number"};
    }
    if (request.count(http::field::transfer_encoding) > 0) {
      return {400, "Content-Length with Transfer-Encoding"};
    }
  }
  // An HTTP/1.0 request may leave Host out and then skips the host rule; two Host lines are
  // refused in either version.
  const std::size_t hostLines = request.count(http::field::host);
  if (hostLines > 1 || (request.version() == 11 && hostLines == 0)) {
    return {400, "an HTTP/1.1 request needs exactly one Host"};
  }
  if (hostLines == 1) {
    const auto host = request[http::field::host];
    if (!hosts.allows(std::string_view(host.data(), host.size()))) {
      return {421, "this server does not answer for that host"};
    }
  }
  return {};
}

}  // namespace watch
}  // namespace vorpa
