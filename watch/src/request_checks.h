// SPDX-License-Identifier: MIT
// What a request must be before it is answered, beyond what the HTTP
// parser already refuses: one Host, allowed here; no body framing that two
// servers could read two ways; no control bytes; bounded sizes.

#ifndef VORPA_WATCH_SRC_REQUEST_CHECKS_H_
#define VORPA_WATCH_SRC_REQUEST_CHECKS_H_

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vorpa {
namespace watch {

using Request = boost::beast::http::request<boost::beast::http::empty_body>;

// The longest request target answered; a longer one gets 414.
constexpr std::size_t kMaxTargetBytes = 8192;
// The most header lines answered; more get 431, as a larger block does.
constexpr std::size_t kMaxHeaderLines = 100;

// Which names a Host header may carry.  While the server listens on a
// loopback address, only localhost, 127.0.0.1 and [::1] (each with or
// without a port), so that a page from a name that resolves to 127.0.0.1
// (DNS rebinding) is refused; extra names are allowed too.  Listening on
// another address with no extra names, any Host is allowed.
class HostRule {
 public:
  HostRule(bool loopback, const std::vector<std::string>& extraNames);
  bool allows(std::string_view host) const;

 private:
  bool loopback_;
  std::vector<std::string> extraNames_;  // lower case
};

struct Refusal {
  int status = 0;  // 0: the request may be answered
  const char* reason = "";
};

// Finds where a request's head ends, as its bytes arrive: after its blank
// line (CR LF CR LF), or at the first bare LF (an LF with no CR before it).
// A bare LF ends the head at once so that the request gets 400 at once
// (RFC 9112 lets a server refuse it), rather than waiting out its deadline
// for a CR LF that never comes.  Feed it every byte in order.
class HeadEnd {
 public:
  enum class Found { kNothing, kBlankLine, kBareLf };
  // The next byte: whether the head ends with it, and how.
  Found next(char byte) {
    Found found = Found::kNothing;
    if (byte == '\n') {
      if (before_[2] != '\r') {
        found = Found::kBareLf;
      } else if (before_[0] == '\r' && before_[1] == '\n') {
        found = Found::kBlankLine;
      }
    }
    before_[0] = before_[1];
    before_[1] = before_[2];
    before_[2] = byte;
    return found;
  }

 private:
  char before_[3] = {0, 0, 0};  // the three bytes before, the last one last
};

// The status a request gets before routing, or 0 when it may go on:
// 400 for a version other than 1.0 and 1.1, an HTTP/1.1 request without
// exactly one Host, a Content-Length given more than once or as a list,
// Content-Length with Transfer-Encoding, a header value with a control
// byte (a folded line included); 414 for a target over kMaxTargetBytes;
// 431 for more than kMaxHeaderLines lines; 421 for a Host the rule does
// not allow.
Refusal checkRequest(const Request& request, const HostRule& hosts);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_REQUEST_CHECKS_H_
