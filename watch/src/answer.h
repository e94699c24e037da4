// SPDX-License-Identifier: MIT
// What the server answers to a request that passed its checks, as a pure
// function of the request and the snapshot: routing, methods, the format
// and encoding asked for, and the headers every answer carries.  No
// socket: the session moves the bytes.

#ifndef VORPA_WATCH_SRC_ANSWER_H_
#define VORPA_WATCH_SRC_ANSWER_H_

#include <boost/beast/http/status.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rendered.h"
#include "request_checks.h"
#include "vorpa/watch/exposition.h"

namespace vorpa {
namespace watch {

enum class Route { kPage, kMetrics, kJson, kEvents, kNone };

// The route of a request target, its query ignored.
Route routeOf(std::string_view target);

// Bytes of an answer's body, and what keeps them alive (a snapshot's
// Rendered, the page, or the answer alone) for as long as the answer
// lives.
struct Piece {
  // The whole of text, which the piece holds; implicit, so that a text is
  // a piece as it is.  REQUIRES: text is not null.
  Piece(std::shared_ptr<const std::string> text) : bytes(*text), owner(std::move(text)) {}
  // held, which holder keeps alive.
  Piece(std::shared_ptr<const void> holder, std::string_view held)
      : bytes(held), owner(std::move(holder)) {}

  std::string_view bytes;
  std::shared_ptr<const void> owner;
};

// An answer ready to be written: its status, headers in order, and the
// pieces of its body.
struct Answer {
  boost::beast::http::status status = boost::beast::http::status::ok;
  unsigned version = 11;  // of the request: 10 or 11
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<Piece> pieces;  // none for HEAD
  // An event stream: its body comes later, without a length.
  bool stream = false;
  bool isSealed = false;  // sealed() has set the headers below

  // The bytes of the pieces.
  std::size_t size() const;
  // The value of the first header named name (any case), or empty.
  std::string_view header(std::string_view name) const;
};

// A text/plain answer of text and a newline.
Answer textAnswer(boost::beast::http::status status, std::string text);
// A text answer that tells the client to ask again after seconds (503 or
// 429): a queue is full, or an address ran out of password guesses.
Answer retryLater(boost::beast::http::status status, std::string text, int seconds);
// 401, the same for a wrong name, a wrong password or none.
Answer unauthorizedAnswer();

// Sets what every answer carries: the request's version (HTTP/1.0 gets
// 1.0, any other 1.1), X-Content-Type-Options: nosniff, Connection: close
// (each connection carries one request), and Content-Length: the body's
// size, which a HEAD answer gives without the body (an event stream has
// none but for HEAD, 0).  request may be null before a request could be
// read; the answer is then HTTP/1.1 with its body.  An answer sealed
// already is returned as it is.
Answer sealed(Answer answer, const Request* request);

// What answering a request needs besides the request.
enum class Need {
  kNothing,      // the page, 404, 405: answerFor() at once, anywhere
  kSnapshot,     // GET or HEAD /metrics or /progress.json: answerFor() on a worker
  kEventStream,  // GET or HEAD /events: the session streams the events
};
Need needOf(const Request& request);

// Where answerFor() takes a snapshot's bodies and the server's own metrics.
struct AnswerSources {
  // The current snapshot; may throw (the answer is then 500).
  std::function<std::shared_ptr<Rendered>()> snapshot;
  // The server's own families in a format, without kOpenMetricsEnd.
  std::function<std::string(MetricsFormat)> serverMetrics;
};

// The sealed answer to request: the page, the metrics in the format its
// Accept asks (then the server's own metrics, then kOpenMetricsEnd in
// OpenMetrics), the JSON, the header of an event stream, 404 for another
// path, 405 with Allow for another method.  Bodies are gzip-compressed
// when Accept-Encoding allows it, from the snapshot's one compressed
// start.  Never throws: a snapshot that cannot be taken, or memory running
// out, gives 500.  Calls sources only when needOf(request) is kSnapshot.
// REQUIRES: checkRequest(request) passed, and so did basic auth if any.
Answer answerFor(const Request& request, const AnswerSources& sources);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_ANSWER_H_
