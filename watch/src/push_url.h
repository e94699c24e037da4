// SPDX-License-Identifier: MIT
// Where a push goes: the gateway's URL taken apart, and the path of a
// grouping key on it.

#ifndef VORPA_WATCH_SRC_PUSH_URL_H_
#define VORPA_WATCH_SRC_PUSH_URL_H_

#include <string>
#include <string_view>
#include <utility>

namespace vorpa {
namespace watch {

struct PushUrl {
  bool tls = false;       // https
  std::string host;       // a name or an address, an IPv6 one without brackets
  std::string port;       // digits: as given, or 80 / 443
  std::string prefix;     // "" or "/a/b": the path before /metrics, no '/' at its end
  std::string hostField;  // the Host header: host[:port] as the URL gave them
};

// Splits url, "http://HOST[:PORT][/PREFIX]" or "https://...", with the
// scheme in any case.  HOST is a name, an IPv4 address or an IPv6 one in
// brackets; PORT 1 to 65535.  Returns an empty string, or why url cannot
// be pushed to: another scheme, no host, a bad port, user info (basic
// auth goes in the web configuration, not where a process list shows it),
// a query or fragment, a space, a control or non-ASCII byte.  On error out
// is not changed.  The reason quotes none of url, which may hold anything.
std::string parsePushUrl(std::string_view url, PushUrl& out);

// A grouping label's value as one path segment, the way the gateway reads
// it: as it is when it is not empty and only of A-Z a-z 0-9 - . _ ~
// (and neither "." nor "..", which an HTTP stack would fold away); else
// the label's name becomes "NAME@base64" and the value base64url, padded,
// with "=" for the empty value.  Gives "NAME/VALUE" or "NAME@base64/...".
std::string groupingSegment(std::string_view name, std::string_view value);

// "/metrics/job/JOB/instance/INSTANCE", each value as groupingSegment()
// puts it, after url's prefix.
std::string groupingPath(const PushUrl& url, std::string_view job, std::string_view instance);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_PUSH_URL_H_
