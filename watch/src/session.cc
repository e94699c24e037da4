// SPDX-License-Identifier: MIT
// One connection of the server, plain or under TLS.

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gzip_body.h"
#include "request_checks.h"
#include "server_core.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/negotiation.h"
#include "vorpa/watch/page.h"

namespace vorpa {
namespace watch {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr std::size_t kMaxHeaderBytes = std::size_t{32} * 1024;

// HeadEnd as asio's read_until wants it: called with the bytes read since
// its last call, it keeps its place across calls.
class HeadEndMatch {
 public:
  template <class Iterator>
  std::pair<Iterator, bool> operator()(Iterator begin, Iterator end) {
    for (Iterator at = begin; at != end; ++at) {
      if (scanner_.next(*at) != HeadEnd::Found::kNothing) return {std::next(at), true};
    }
    return {end, false};
  }

 private:
  HeadEnd scanner_;
};

}  // namespace
}  // namespace watch
}  // namespace vorpa

// So that read_until takes it for a match condition, not a delimiter.
template <>
struct boost::asio::is_match_condition<vorpa::watch::HeadEndMatch> : std::true_type {};

namespace vorpa {
namespace watch {
namespace {

constexpr const char* kPageSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; worker-src blob:; img-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// An answer ready to be written: its status, headers and the pieces of its
// body, each held by its owner for as long as the write lasts.
struct Answer {
  http::status status = http::status::ok;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::shared_ptr<const std::string>> pieces;

  std::size_t size() const {
    std::size_t bytes = 0;
    for (const auto& piece : pieces) bytes += piece->size();
    return bytes;
  }
};

Answer textAnswer(http::status status, std::string text) {
  Answer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  answer.pieces.push_back(std::make_shared<const std::string>(std::move(text) + "\n"));
  return answer;
}

enum class Route { kPage, kMetrics, kJson, kEvents, kNone };

Route routeOf(std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") return Route::kPage;
  if (path == "/metrics") return Route::kMetrics;
  if (path == "/progress.json") return Route::kJson;
  if (path == "/events") return Route::kEvents;
  return Route::kNone;
}

// One connection: its request's headers under one deadline, the checks,
// then one answer (or an event stream) under the write deadline, and the
// close.  Lives on the event loop's thread; work for the workers is posted
// there, and its result posted back.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  // The plain connection.
  Session(Core& state, tcp::socket socket)
      : state_(state), stream_(std::move(socket)), accepted_(Clock::now()) {}
  // The connection under TLS with context.
  Session(Core& state, tcp::socket socket, asio::ssl::context& context)
      : state_(state), stream_(std::move(socket), context), accepted_(Clock::now()) {}

  void start() override {
    ++state_.stats.connections;
    parser_.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    // The handshake counts against the same deadline as the headers.
    tcp().expires_after(state_.options.readTimeout);
    if constexpr (kTls) {
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (error) return self->close();
                                self->readHeaderBlock();
                              });
    } else {
      readHeaderBlock();
    }
  }

  // Closes the connection whatever it is doing; its pending operations end
  // with operation_aborted.
  void abort() override {
    beast::error_code ignored;
    tcp().socket().close(ignored);
    if (eventTimer_) eventTimer_->cancel();
  }

  ~Session() override {
    --state_.stats.connections;
    if (inFlight_) --state_.stats.inFlight;
    if (streaming_) --state_.eventStreams;
  }

 private:
  using std::enable_shared_from_this<Session<Stream>>::shared_from_this;
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  beast::tcp_stream& tcp() { return beast::get_lowest_layer(stream_); }

  void readHeaderBlock() {
    // The raw block first, so that a folded line can be told apart; the
    // parser then reads it from memory.
    asio::async_read_until(stream_, asio::dynamic_buffer(raw_, kMaxHeaderBytes), HeadEndMatch(),
                           [self = shared_from_this()](beast::error_code error, std::size_t end) {
                             self->onHeaderBlock(error, end);
                           });
  }

  // end: the bytes up to and with the blank line that ends the headers.
  void onHeaderBlock(beast::error_code error, std::size_t end) {
    if (error == asio::error::not_found) {
      return answer(
          textAnswer(http::status::request_header_fields_too_large, "request headers too large"));
    }
    // A client that went away or ran out its time gets no answer.
    if (error) return close();
    const std::string_view block(raw_.data(), end);
    if (block.size() < 4 || block.substr(block.size() - 4) != "\r\n\r\n") {
      return answer(textAnswer(http::status::bad_request, "a bare LF in the request head"));
    }
    // obs-fold: a line that goes on from the one before.  The parser
    // would join it; a proxy in front might read it otherwise.
    if (block.find("\r\n ") < end - 2 || block.find("\r\n\t") < end - 2) {
      return answer(textAnswer(http::status::bad_request, "folded header line"));
    }
    beast::error_code parsed;
    parser_.eager(false);
    parser_.put(asio::buffer(block.data(), block.size()), parsed);
    if (parsed == http::error::header_limit) {
      return answer(
          textAnswer(http::status::request_header_fields_too_large, "request headers too large"));
    }
    if (parsed || !parser_.is_header_done()) {
      return answer(textAnswer(http::status::bad_request, "malformed request"));
    }
    request_ = parser_.release();
    head_ = request_.method() == http::verb::head;
    if (const Refusal refusal = checkRequest(request_, state_.hosts); refusal.status != 0) {
      return answer(textAnswer(static_cast<http::status>(refusal.status), refusal.reason));
    }
    if (!state_.auth) return route();
    // bcrypt takes tens of milliseconds: on a worker, and within the
    // requests in flight, so that a flood of guesses cannot hold the loop.
    takeInFlight([this] { checkPassword(); });
  }

  void checkPassword() {
    const auto given = request_[http::field::authorization];
    asio::post(state_.workers->io(), [self = shared_from_this(),
                                      authorization = std::string(given.data(), given.size())] {
      const bool allowed =
          !self->state_.stopping.load() && self->state_.auth->allows(authorization);
      asio::post(self->tcp().get_executor(), [self, allowed] {
        if (allowed) return self->route();
        // The same answer for a wrong name, a wrong password or none.
        Answer refused = textAnswer(http::status::unauthorized, "unauthorized");
        refused.headers.emplace_back("WWW-Authenticate",
                                     "Basic realm=\"vorpa\", charset=\"UTF-8\"");
        self->answer(std::move(refused));
      });
    });
  }

  void route() {
    const Route route =
        routeOf(std::string_view(request_.target().data(), request_.target().size()));
    if (route == Route::kNone) return answer(textAnswer(http::status::not_found, "not found"));
    if (request_.method() != http::verb::get && !head_) {
      Answer refused = textAnswer(http::status::method_not_allowed, "method not allowed");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return answer(std::move(refused));
    }
    if (route == Route::kPage) return answer(pageAnswer());
    if (route == Route::kEvents) return startEvents();
    takeInFlight([this, route] { renderOnWorkers(route); });
  }

  // Runs then once this request has a place among those in flight: now,
  // or when one is given back.  A burst waits its turn on the loop, where
  // it costs no thread; it is bounded by the connections, and each
  // connection's deadline still closes it.
  void takeInFlight(std::function<void()> then) {
    if (inFlight_) return then();
    if (state_.stats.inFlight.load() < state_.options.maxInFlight) {
      inFlight_ = true;
      ++state_.stats.inFlight;
      return then();
    }
    afterPlace_ = std::move(then);
    state_.waitingForPlace.push_back(std::static_pointer_cast<SessionBase>(shared_from_this()));
  }

 public:
  void resumeInFlight() override {
    inFlight_ = true;
    std::function<void()> then = std::move(afterPlace_);
    if (then) then();
  }

 private:
  static Answer pageAnswer() {
    static const auto page = std::make_shared<const std::string>(pageHtml());
    Answer answer;
    answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    answer.headers.emplace_back("Content-Security-Policy", kPageSecurityPolicy);
    answer.pieces.push_back(page);
    return answer;
  }

  // Takes the snapshot and builds the answer on a worker, then writes it
  // from the event loop.
  void renderOnWorkers(Route route) {
    const std::string accept(request_[http::field::accept]);
    const bool gzip = acceptsGzip(std::string_view(request_[http::field::accept_encoding].data(),
                                                   request_[http::field::accept_encoding].size()));
    asio::post(state_.workers->io(), [self = shared_from_this(), route, accept, gzip] {
      Answer built = self->build(route, accept, gzip);
      asio::post(self->tcp().get_executor(),
                 [self, built = std::move(built)]() mutable { self->answer(std::move(built)); });
    });
  }

  // On a worker.  Never throws: a failing source, or memory running out,
  // gives 500.
  Answer build(Route route, const std::string& accept, bool gzip) {
    if (state_.stopping.load()) return textAnswer(http::status::service_unavailable, "stopping");
    try {
      const std::shared_ptr<Rendered> rendered = state_.current();
      Answer built;
      Rendered::Body body = Rendered::kJson;
      std::string tail;
      if (route == Route::kJson) {
        built.headers.emplace_back("Content-Type", "application/json");
        built.headers.emplace_back("Cache-Control", "no-store");
      } else {
        const MetricsFormat format = negotiateFormat(accept);
        body = Rendered::metricsBody(format);
        built.headers.emplace_back("Content-Type", contentType(format));
        tail = state_.stats.render(format);
        if (format == MetricsFormat::kOpenMetrics) tail += "# EOF\n";
      }
      built.headers.emplace_back("Vary", "Accept-Encoding");
      if (gzip) {
        const std::shared_ptr<const GzipPrefix> prefix = rendered->gzip(body);
        built.headers.emplace_back("Content-Encoding", "gzip");
        // The prefix lives as long as the Rendered that owns it, which
        // this answer holds through the aliasing pointer.
        built.pieces.emplace_back(prefix, &prefix->bytes());
        built.pieces.push_back(std::make_shared<const std::string>(prefix->finish(tail)));
      } else {
        built.pieces.push_back(rendered->body(body));
        if (!tail.empty()) built.pieces.push_back(std::make_shared<const std::string>(tail));
      }
      return built;
    } catch (...) {
      return textAnswer(http::status::internal_server_error, "the snapshot could not be taken");
    }
  }

  void answer(Answer built) {
    status_ = static_cast<int>(built.status);
    header_.result(built.status);
    header_.version(request_.version() == 10 ? 10 : 11);
    header_.set("X-Content-Type-Options", "nosniff");
    header_.set(http::field::connection, "close");
    for (auto& [field, value] : built.headers) header_.set(field, value);
    header_.set(http::field::content_length, std::to_string(built.size()));
    if (!head_) answer_ = std::move(built);
    writeHeaderThenBody();
  }

  void writeHeaderThenBody() {
    headerSerializer_.emplace(headerMessage());
    tcp().expires_after(state_.options.writeTimeout);
    http::async_write_header(stream_, *headerSerializer_,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                               if (error) return self->close();
                               self->writeBody();
                             });
  }

  http::response<http::empty_body>& headerMessage() {
    message_ = http::response<http::empty_body>(http::response_header<>(header_));
    return message_;
  }

  void writeBody() {
    std::vector<asio::const_buffer> buffers;
    for (const auto& piece : answer_.pieces) buffers.emplace_back(piece->data(), piece->size());
    asio::async_write(stream_, buffers,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (!error) self->finished();
                        self->close();
                      });
  }

  void finished() {
    const double seconds = std::chrono::duration<double>(Clock::now() - accepted_).count();
    state_.stats.answered(status_, seconds);
  }

  void startEvents() {
    if (state_.eventStreams >= state_.options.maxEventStreams) {
      return answer(textAnswer(http::status::service_unavailable, "too many event streams"));
    }
    header_.result(http::status::ok);
    header_.version(request_.version() == 10 ? 10 : 11);
    header_.set(http::field::content_type, "text/event-stream");
    header_.set(http::field::cache_control, "no-store");
    header_.set("X-Content-Type-Options", "nosniff");
    header_.set(http::field::connection, "close");
    status_ = 200;
    if (head_) {
      header_.set(http::field::content_length, "0");
      return writeHeaderThenBody();
    }
    streaming_ = true;
    ++state_.eventStreams;
    eventTimer_.emplace(tcp().get_executor());
    // The first snapshot before the header, so that a source that fails
    // gives 500 rather than a stream that never sends.
    jsonOnWorkers([self = shared_from_this()](std::shared_ptr<const std::string> json) {
      if (!json) {
        return self->answer(
            textAnswer(http::status::internal_server_error, "the snapshot could not be taken"));
      }
      self->headerSerializer_.emplace(self->headerMessage());
      self->tcp().expires_after(self->state_.options.writeTimeout);
      http::async_write_header(self->stream_, *self->headerSerializer_,
                               [self, json](beast::error_code error, std::size_t) {
                                 if (error) return self->close();
                                 self->finished();
                                 self->writeEvent(json);
                               });
    });
  }

  // Calls then(json) on the event loop with the current snapshot's JSON,
  // taken on a worker; null when it could not be taken.
  template <class Then>
  void jsonOnWorkers(Then then) {
    asio::post(state_.workers->io(), [self = shared_from_this(), then = std::move(then)] {
      std::shared_ptr<const std::string> json;
      if (!self->state_.stopping.load()) {
        try {
          json = self->state_.current()->body(Rendered::kJson);
        } catch (...) {
          // Null: the caller decides what a failed snapshot means.
        }
      }
      asio::post(self->tcp().get_executor(), [then, json] { then(json); });
    });
  }

  // The next event, once its snapshot is taken; the stream ends with the
  // first write that fails or runs out its time.
  void nextEvent() {
    jsonOnWorkers([self = shared_from_this()](std::shared_ptr<const std::string> json) {
      self->writeEvent(json);
    });
  }

  void writeEvent(const std::shared_ptr<const std::string>& json) {
    if (!tcp().socket().is_open()) return;
    // No sooner than a new snapshot can come: an event more often would
    // repeat the last.
    const auto due =
        Clock::now() + std::max<Clock::duration>(state_.options.eventInterval, state_.refresh());
    // A snapshot that failed: no event this time; the stream goes on.
    if (!json) return waitForEvent(due);
    // The snapshot's one body, framed, rather than a copy per stream; held
    // for the write only, so that a stream keeps no old body between
    // events.
    static constexpr std::string_view kStart = "data: ";
    static constexpr std::string_view kEnd = "\n\n";
    eventJson_ = json;
    const std::array<asio::const_buffer, 3> event = {asio::buffer(kStart.data(), kStart.size()),
                                                     asio::buffer(json->data(), json->size()),
                                                     asio::buffer(kEnd.data(), kEnd.size())};
    tcp().expires_after(state_.options.writeTimeout);
    asio::async_write(stream_, event,
                      [self = shared_from_this(), due](beast::error_code error, std::size_t) {
                        self->eventJson_.reset();
                        if (error) return self->close();
                        self->waitForEvent(due);
                      });
  }

  void waitForEvent(Clock::time_point due) {
    eventTimer_->expires_at(due);
    eventTimer_->async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || !self->tcp().socket().is_open()) return self->close();
      self->nextEvent();
    });
  }

  void close() {
    beast::error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    tcp().socket().close(ignored);
    if (eventTimer_) eventTimer_->cancel();
    if (inFlight_) {
      inFlight_ = false;
      state_.releaseInFlight();
    }
    state_.sessions.erase(std::static_pointer_cast<SessionBase>(shared_from_this()));
  }

  Core& state_;
  Stream stream_;
  const Clock::time_point accepted_;
  std::string raw_;
  http::request_parser<http::empty_body> parser_;
  Request request_;
  bool head_ = false;
  bool inFlight_ = false;
  std::function<void()> afterPlace_;  // what waits for a place in flight
  bool streaming_ = false;
  int status_ = 0;
  http::response_header<> header_;
  http::response<http::empty_body> message_;
  std::optional<http::response_serializer<http::empty_body>> headerSerializer_;
  Answer answer_;
  std::shared_ptr<const std::string> eventJson_;  // while an event is written
  std::optional<asio::steady_timer> eventTimer_;
};

}  // namespace

std::shared_ptr<SessionBase> makeSession(Core& core, tcp::socket socket) {
  if (core.tls) return std::make_shared<Session<TlsStream>>(core, std::move(socket), *core.tls);
  return std::make_shared<Session<beast::tcp_stream>>(core, std::move(socket));
}

}  // namespace watch
}  // namespace vorpa
