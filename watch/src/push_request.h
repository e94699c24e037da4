// SPDX-License-Identifier: MIT
// One push: a PUT of a body to a gateway over a connection of its own, on
// the calling thread, within a deadline.

#ifndef VORPA_WATCH_SRC_PUSH_REQUEST_H_
#define VORPA_WATCH_SRC_PUSH_REQUEST_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <string>

#include "push_url.h"
#include "vorpa/watch/web_config.h"

namespace vorpa {
namespace watch {

struct PushRequest {
  PushUrl url;
  std::string path;           // groupingPath(url, ...)
  std::string authorization;  // "Basic ...", or empty for none
  // What a push may take, as reports name it; the deadline is given to
  // each call.
  std::chrono::milliseconds timeout{5000};
  // For an https:// url: the context (configureTlsClient()) and the
  // settings it was made from, for the name to verify.  Unused otherwise.
  boost::asio::ssl::context* tls = nullptr;
  TlsClientConfig tlsConfig;
};

struct PushAnswer {
  bool accepted = false;   // a 2xx status came back
  bool abandoned = false;  // io was stopped before the answer came
  // When not accepted, why, in one line: "cannot connect to HOST:PORT:
  // Connection refused", "no answer within 5 s", "TLS handshake: ...",
  // "HTTP 400 Bad Request: " and the first line of the answer's body, or
  // "given up before the answer came" when abandoned.  It may hold bytes the server sent:
  // escape it before it goes to a terminal.
  std::string problem;
};

// Resolves the url's host, connects, under TLS for https, and PUTs body
// as the text exposition format to request.path, with
// "Connection: close"; reads at most 64 KiB of the answer's body.  Runs
// io, which must have no other work, until that is done or deadline: every
// step is bounded by it but the lookup of a name, which takes as long as
// the system's resolver takes (an address is never looked up).  Another
// thread may call io.stop() to abandon the push.
// REQUIRES: io is new, used for this call only, and destroyed after it
// without being run again (an abandoned push leaves handlers in it that
// refer to the call's objects).
PushAnswer putMetrics(boost::asio::io_context& io, const PushRequest& request,
                      const std::string& body, std::chrono::steady_clock::time_point deadline);

// "Basic " and the base64 of "username:password".
std::string basicAuthorization(const std::string& username, const std::string& password);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_PUSH_REQUEST_H_
