// SPDX-License-Identifier: MIT
// libFuzzer entry point: every input is the bytes a client sends, read as
// a connection of vorpa::watch's server reads its head (up to where
// headEnd() ends it, at most kMaxHeaderBytes), then parsed and checked by
// the same functions.  An accepted request must have a version the server
// speaks, at most one Host (exactly one in HTTP/1.1) that a plain
// reference of the loopback Host rule allows, no control byte, and fields
// within their bounds; a refused one gets a status of the few it may.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "request_checks.h"
#include "request_head.h"

namespace {

using vorpa::watch::HostRule;
namespace http = boost::beast::http;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "watch head check failed: %s\n", what);
  std::abort();
}

// The loopback rule with no extra names, written out: one of three names,
// in any case, with or without a port of one to five digits.
bool referenceAllows(std::string_view value) {
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
    if (lower.compare(0, name.size(), name) != 0) continue;
    const std::string_view rest = std::string_view(lower).substr(name.size());
    if (rest.empty()) return true;
    const std::string_view port = rest.substr(1);
    if (rest[0] == ':' && !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return true;
    }
  }
  return false;
}

bool hasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HostRule hosts(true, {});
  // The rule itself, on the input as a Host value.
  if (size <= 300) require(hosts.allows(bytes) == referenceAllows(bytes), "Host rule");

  const std::string_view window = bytes.substr(0, vorpa::watch::kMaxHeaderBytes);
  const std::size_t end = vorpa::watch::headEnd(window);
  if (end == 0) return 0;  // the connection waits for more, or gets 431 at the bound
  const vorpa::watch::ParsedHead parsed =
      vorpa::watch::parseRequestHead(window.substr(0, end), hosts);
  const int status = parsed.refusal.status;
  require(status == 0 || status == 400 || status == 414 || status == 421 || status == 431,
          "refused with a status of its own");
  if (status != 0) return 0;

  const vorpa::watch::Request& request = parsed.request;
  require(request.version() == 10 || request.version() == 11, "version 1.0 or 1.1");
  require(request.target().size() <= vorpa::watch::kMaxTargetBytes, "target bounded");
  std::size_t lines = 0;
  for (const auto& field : request) {
    ++lines;
    require(!hasControlByte(std::string_view(field.value().data(), field.value().size())),
            "no control byte in a value");
    require(
        !hasControlByte(std::string_view(field.name_string().data(), field.name_string().size())),
        "no control byte in a name");
  }
  require(lines <= vorpa::watch::kMaxHeaderLines, "lines bounded");
  const std::size_t hostLines = request.count(http::field::host);
  require(hostLines <= 1 && (request.version() == 10 || hostLines == 1), "one Host");
  if (hostLines == 1) {
    const auto host = request[http::field::host];
    require(referenceAllows(std::string_view(host.data(), host.size())), "Host allowed");
  }
  require(window.substr(0, end).find("\r\n ") == std::string_view::npos &&
              window.substr(0, end).find("\r\n\t") == std::string_view::npos,
          "no folded line");
  return 0;
}
