// SPDX-License-Identifier: MIT
#include "answer.h"

#include <algorithm>
#include <cctype>

#include "gzip_body.h"
#include "vorpa/watch/negotiation.h"
#include "vorpa/watch/page.h"

namespace vorpa {
namespace watch {
namespace http = boost::beast::http;

namespace {

// Turns a parsed request into a finished answer without touching a socket. needOf() first tells
// the caller what a request requires, then answerFor() routes the target, checks the method and
// builds the page, the metrics, the JSON, an event stream's header or an error. Bodies are lists
// of pieces that share ownership of their bytes, so large texts are not copied for each answer.
// answerFor() passes its result through sealed(), which adds the common headers and must come last
// because it measures the body.
constexpr const char* kPageSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; worker-src blob:; img-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts matter since std::tolower is undefined for negative char values other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Sets name to value, in place of any earlier value.
void setHeader(Answer& answer, std::string_view name, std::string value) {
  for (auto& [field, existing] : answer.headers) {
    if (sameName(field, name)) {
      existing = std::move(value);
      return;
    }
  }
  answer.headers.emplace_back(std::string(name), std::move(value));
}

std::string_view valueOf(const Request& request, http::field field) {
  const auto value = request[field];
  return std::string_view(value.data(), value.size());
}

Answer pageAnswer() {
  // Built on the first call and shared by later answers. If pageHtml() throws, the static stays
  // uninitialized and the next call tries again.
  static const auto page = std::make_shared<const std::string>(pageHtml());
  Answer answer;
  answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  answer.headers.emplace_back("Content-Security-Policy", kPageSecurityPolicy);
  answer.pieces.emplace_back(page);
  return answer;
}

Answer eventStreamHeader() {
  Answer answer;
  answer.headers.emplace_back("Content-Type", "text/event-stream");
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.stream = true;
  return answer;
}

// The metrics or the JSON of the current snapshot.  Throws what the
// snapshot or rendering throws.
Answer snapshotAnswer(Route route, const Request& request, const AnswerSources& sources) {
  const bool gzip = acceptsGzip(valueOf(request, http::field::accept_encoding));
  const std::shared_ptr<Rendered> rendered = sources.snapshot();
  Answer built;
  Rendered::Body body = Rendered::kJson;
  std::string tail;
  if (route == Route::kJson) {
    built.headers.emplace_back("Content-Type", "application/json");
    built.headers.emplace_back("Cache-Control", "no-store");
  } else {
    const MetricsFormat format = negotiateFormat(valueOf(request, http::field::accept));
    body = Rendered::metricsBody(format);
    built.headers.emplace_back("Content-Type", contentType(format));
    tail = sources.serverMetrics(format);
    // The end marker has to follow the server's own families, so it goes on the tail and not into
    // the shared body. For JSON the tail stays empty.
    if (format == MetricsFormat::kOpenMetrics) tail += kOpenMetricsEnd;
  }
  // Set on uncompressed answers too, so that a cache does not hand one client's encoding to
  // another.
  built.headers.emplace_back("Vary", "Accept-Encoding");
  // The snapshot's one body (or compressed start) for every answer; only
  // the small tail is this answer's own.
  if (gzip) {
    const std::shared_ptr<const GzipPrefix> prefix = rendered->gzip(body);
    built.headers.emplace_back("Content-Encoding", "gzip");
    built.pieces.emplace_back(prefix, prefix->bytes());
    // Needed even when the tail is empty, as for JSON: the prefix is only the start of the gzip
    // data, and finish() supplies the rest.
    built.pieces.emplace_back(std::make_shared<const std::string>(prefix->finish(tail)));
  } else {
    const std::shared_ptr<const BodyText> text = rendered->body(body);
    built.pieces.emplace_back(text, text->view());
    if (!tail.empty()) built.pieces.emplace_back(std::make_shared<const std::string>(tail));
  }
  return built;
}

}  // namespace

Route routeOf(std::string_view target) {
  // Without a '?', find() gives npos and substr() keeps the whole target. "/metrics?x=1" becomes
  // "/metrics", while "/metrics/" matches no route.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") return Route::kPage;
  if (path == "/metrics") return Route::kMetrics;
  if (path == "/progress.json") return Route::kJson;
  if (path == "/events") return Route::kEvents;
  return Route::kNone;
}

std::size_t Answer::size() const {
  std::size_t bytes = 0;
  for (const Piece& piece : pieces) bytes += piece.bytes.size();
  return bytes;
}

std::string_view Answer::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    // The view points into this answer's headers, so it must not outlive them or a change to them.
    if (sameName(field, name)) return value;
  }
  return {};
}

Answer textAnswer(http::status status, std::string text) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  answer.pieces.emplace_back(std::make_shared<const std::string>(std::move(text) + "\n"));
  return answer;
}

Answer retryLater(http::status status, std::string text, int seconds) {
  Answer answer = textAnswer(status, std::move(text));
  // A wait of zero or less is sent as 1.
  answer.headers.emplace_back("Retry-After", std::to_string(std::max(seconds, 1)));
  return answer;
}

Answer unauthorizedAnswer() {
  Answer answer = textAnswer(http::status::unauthorized, "unauthorized");
  answer.headers.emplace_back("WWW-Authenticate", "Basic realm=\"vorpa\", charset=\"UTF-8\"");
  return answer;
}

Answer sealed(Answer answer, const Request* request) {
  // A second call changes nothing, even with a different request.
  if (answer.isSealed) return answer;
  answer.isSealed = true;
  const bool head = request != nullptr && request->method() == http::verb::head;
  answer.version = request != nullptr && request->version() == 10 ? 10 : 11;
  setHeader(answer, "X-Content-Type-Options", "nosniff");
  setHeader(answer, "Connection", "close");
  // GET /events gets no length and HEAD /events gets 0. A 404 gets 10, the nine characters of "not
  // found" and the newline, for GET and HEAD alike.
  if (!answer.stream || head) {
    setHeader(answer, "Content-Length", std::to_string(answer.stream ? 0 : answer.size()));
  }
  // Must follow the length above, which counts these pieces.
  if (head) answer.pieces.clear();
  return answer;
}

Need needOf(const Request& request) {
  const http::verb method = request.method();
  // Matches answerFor(), which refuses other methods before it takes a snapshot: POST /metrics
  // needs nothing.
  if (method != http::verb::get && method != http::verb::head) return Need::kNothing;
  switch (routeOf(std::string_view(request.target().data(), request.target().size()))) {
    case Route::kMetrics:
    case Route::kJson:
      return Need::kSnapshot;
    case Route::kEvents:
      return Need::kEventStream;
    case Route::kPage:
    case Route::kNone:
      break;
  }
  return Need::kNothing;
}

Answer answerFor(const Request& request, const AnswerSources& sources) {
  try {
    const Route route = routeOf(std::string_view(request.target().data(), request.target().size()));
    // Tested before the method, so POST to an unknown path gives 404, not 405.
    if (route == Route::kNone)
      return sealed(textAnswer(http::status::not_found, "not found"), &request);
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      Answer refused = textAnswer(http::status::method_not_allowed, "method not allowed");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return sealed(std::move(refused), &request);
    }
    if (route == Route::kPage) return sealed(pageAnswer(), &request);
    if (route == Route::kEvents) return sealed(eventStreamHeader(), &request);
    return sealed(snapshotAnswer(route, request, sources), &request);
  } catch (...) {
    // A partly built answer is dropped, so none of its headers reach the 500.
    return sealed(
        textAnswer(http::status::internal_server_error, "the snapshot could not be taken"),
        &request);
  }
}

}  // namespace watch
}  // namespace vorpa
