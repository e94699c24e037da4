// SPDX-License-Identifier: MIT
#include "vorpa/watch/server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gzip_body.h"
#include "request_checks.h"
#include "server_stats.h"
#include "tls_context.h"
#include "vorpa/watch/basic_auth.h"
#include "vorpa/watch/exposition.h"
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
// After too many descriptors are open, accept waits this long rather than
// spinning on EMFILE.
constexpr std::chrono::milliseconds kAcceptPause{50};
// How long stop() lets the event loop wind down after closing everything.
constexpr std::chrono::milliseconds kStopGrace{500};

constexpr const char* kPageSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; img-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

std::string checkOptions(const ServerOptions& options) {
  std::string labels = checkLabels(options.labels);
  if (!labels.empty()) return labels;
  if (options.port < 0 || options.port > 65535) return "port is not in 0..65535";
  if (options.refreshInterval.count() <= 0 || options.eventInterval.count() <= 0) {
    return "refreshInterval and eventInterval must be positive";
  }
  if (options.readTimeout.count() <= 0 || options.writeTimeout.count() <= 0) {
    return "readTimeout and writeTimeout must be positive";
  }
  if (options.workerThreads <= 0) return "workerThreads must be positive";
  if (options.maxConnections <= 0 || options.maxInFlight <= 0) {
    return "maxConnections and maxInFlight must be positive";
  }
  if (options.maxEventStreams < 0) return "maxEventStreams must not be negative";
  return {};
}

// One snapshot and, as they are first asked for, its bodies and their
// compressed starts.  The snapshot never changes; each body is rendered
// once, by the first request for it.
class Rendered {
 public:
  enum Body { kJson, kText, kOpenMetrics, kBodies };

  Rendered(Snapshot snapshot, const ServerOptions& options)
      : snapshot_(std::move(snapshot)), options_(options) {}

  static Body metricsBody(MetricsFormat format) {
    return format == MetricsFormat::kOpenMetrics ? kOpenMetrics : kText;
  }

  // The body, without the "# EOF" that ends OpenMetrics: the server's own
  // metrics go after it.
  std::shared_ptr<const std::string> body(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    return bodyLocked(which);
  }
  std::shared_ptr<const GzipPrefix> gzip(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::shared_ptr<const GzipPrefix>& slot = gzips_[which];
    if (!slot) slot = std::make_shared<const GzipPrefix>(*bodyLocked(which));
    return slot;
  }

 private:
  std::shared_ptr<const std::string> bodyLocked(Body which) {
    std::shared_ptr<const std::string>& slot = bodies_[which];
    if (slot) return slot;
    std::string text;
    if (which == kJson) {
      text = renderJson(snapshot_, options_.labels, options_.describe);
    } else {
      text = renderMetrics(
          snapshot_, options_.labels,
          which == kOpenMetrics ? MetricsFormat::kOpenMetrics : MetricsFormat::kPrometheusText);
      constexpr std::string_view kEof = "# EOF\n";
      if (text.size() >= kEof.size() &&
          text.compare(text.size() - kEof.size(), kEof.size(), kEof.data(), kEof.size()) == 0) {
        text.resize(text.size() - kEof.size());
      }
    }
    slot = std::make_shared<const std::string>(std::move(text));
    return slot;
  }

  const Snapshot snapshot_;
  const ServerOptions& options_;
  std::mutex mutex_;
  std::shared_ptr<const std::string> bodies_[kBodies];
  std::shared_ptr<const GzipPrefix> gzips_[kBodies];
};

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

// Runs io until it is stopped or out of work.  A handler that throws
// (memory ran out while it built an answer) loses its connection, which it
// held alone; the loop goes on with the others.
void runUntilStopped(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
      if (io.stopped()) return;
    }
  }
}

// The threads that take snapshots and render them, each running the one
// io_context they share until stop.  Keeps the threads that started when
// the system refuses more.
class Workers {
 public:
  explicit Workers(int count) : guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { runUntilStopped(io_); });
      } catch (const std::system_error& error) {
        startError_ = error.code().message();
        break;
      }
    }
  }
  ~Workers() { join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int started() const { return static_cast<int>(threads_.size()); }
  const std::string& startError() const { return startError_; }
  asio::io_context& io() { return io_; }

  // Lets the threads finish what they run now, drops what waits, and
  // joins them.  Idempotent.
  void join() {
    io_.stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::string startError_;
};

// What the server holds of a connection, plain or under TLS.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void start() = 0;
  virtual void abort() = 0;
  // Goes on with a request that waited for a place among those in
  // flight; the place is already counted for it.
  virtual void resumeInFlight() = 0;
};

// The server's state, shared by the event loop, its sessions and the
// workers.
struct Core {
  Core(SnapshotSource source_in, ServerOptions options_in)
      : source(std::move(source_in)),
        options(std::move(options_in)),
        hosts(false, options.allowedHosts) {}

  // The cached snapshot, taken anew once refreshInterval has passed since
  // the last call to source.  A call that threw is remembered as well, so
  // that a failing source is not called once per request.  Throws what
  // source threw, or std::runtime_error while the failure is remembered.
  // Called on the workers only.
  std::shared_ptr<Rendered> current();

  void accept();

  // Gives back a place among the requests in flight, to the request that
  // waited longest for one if any still waits.  On the loop only.
  void releaseInFlight();

  const SnapshotSource source;
  const ServerOptions options;
  HostRule hosts;
  ServerStats stats;
  // From options.web at start(): the TLS context (none: plain HTTP) and
  // the users who may ask (none: anybody).
  std::unique_ptr<asio::ssl::context> tls;
  std::unique_ptr<BasicAuth> auth;

  std::mutex sourceMutex;
  std::shared_ptr<Rendered> cached;  // null after a call that threw
  std::optional<Clock::time_point> calledAt;

  // The event loop and what only its thread touches.
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> acceptPause;
  std::unordered_set<std::shared_ptr<SessionBase>> sessions;
  // Requests waiting for a place among those in flight, oldest first; a
  // connection that closed meanwhile is skipped.
  std::deque<std::weak_ptr<SessionBase>> waitingForPlace;
  int eventStreams = 0;
  std::atomic<bool> stopping{false};

  std::unique_ptr<Workers> workers;
  std::thread loop;
  int port = 0;
};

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
    asio::async_read_until(stream_, asio::dynamic_buffer(raw_, kMaxHeaderBytes), "\r\n\r\n",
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
    const auto due = Clock::now() + state_.options.eventInterval;
    // A snapshot that failed: no event this time; the stream goes on.
    if (!json) return waitForEvent(due);
    event_ = "data: " + *json + "\n\n";
    tcp().expires_after(state_.options.writeTimeout);
    asio::async_write(stream_, asio::buffer(event_),
                      [self = shared_from_this(), due](beast::error_code error, std::size_t) {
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
  std::string event_;
  std::optional<asio::steady_timer> eventTimer_;
};

std::shared_ptr<Rendered> Core::current() {
  std::lock_guard<std::mutex> hold(sourceMutex);
  const Clock::time_point now = Clock::now();
  if (!calledAt || now - *calledAt >= options.refreshInterval) {
    calledAt = now;
    cached.reset();
    cached = std::make_shared<Rendered>(source(), options);
  }
  if (!cached) throw std::runtime_error("the snapshot source failed");
  return cached;
}

void Core::releaseInFlight() {
  while (!waitingForPlace.empty()) {
    const std::shared_ptr<SessionBase> next = waitingForPlace.front().lock();
    waitingForPlace.pop_front();
    if (!next || stopping.load()) continue;
    // The place passes to it at once, so that no other request takes it.
    asio::post(*io, [next] { next->resumeInFlight(); });
    return;
  }
  --stats.inFlight;
}

void Core::accept() {
  acceptor->async_accept(
      asio::make_strand(*io), [this](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || stopping.load()) return;
        if (error) {
          // Out of descriptors, most likely: try again shortly rather than
          // spinning, while the open connections run out their deadlines.
          acceptPause->expires_after(kAcceptPause);
          acceptPause->async_wait([this](beast::error_code waited) {
            if (!waited && !stopping.load()) accept();
          });
          return;
        }
        if (static_cast<int>(sessions.size()) >= options.maxConnections) {
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          std::shared_ptr<SessionBase> session;
          if (tls) {
            session = std::make_shared<Session<TlsStream>>(*this, std::move(socket), *tls);
          } else {
            session = std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket));
          }
          sessions.insert(session);
          session->start();
        }
        accept();
      });
}

}  // namespace

struct Server::State : Core {
  using Core::Core;
};

Server::Server(SnapshotSource source, ServerOptions options)
    : state_(std::make_unique<State>(std::move(source), std::move(options))) {}

Server::~Server() { stop(); }

std::string Server::start() {
  State& state = *state_;
  const ServerOptions& options = state.options;
  if (state.io) return "the server is already running";
  if (std::string error = checkOptions(options); !error.empty()) return error;

  auto io = std::make_unique<asio::io_context>(1);
  beast::error_code error;
  tcp::resolver resolver(*io);
  const auto found = resolver.resolve(
      options.address, "0", tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error || found.empty()) {
    return "address \"" + options.address + "\" does not resolve: " + error.message();
  }
  tcp::endpoint endpoint = found.begin()->endpoint();
  endpoint.port(static_cast<unsigned short>(options.port));
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  acceptor->open(endpoint.protocol(), error);
  if (!error) acceptor->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    return "cannot listen on " + options.address + " port " + std::to_string(options.port) + ": " +
           error.message();
  }
  const int port = acceptor->local_endpoint().port();

  state.hosts = HostRule(endpoint.address().is_loopback(), options.allowedHosts);
  state.tls.reset();
  if (options.web.tls) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    if (std::string failed = configureTls(*context, *options.web.tls); !failed.empty()) {
      return failed;
    }
    state.tls = std::move(context);
  }
  state.auth.reset();
  if (!options.web.users.empty()) state.auth = std::make_unique<BasicAuth>(options.web.users);
  state.stopping = false;
  state.eventStreams = 0;
  {
    std::lock_guard<std::mutex> hold(state.sourceMutex);
    state.cached.reset();
    state.calledAt.reset();
  }
  auto workers = std::make_unique<Workers>(options.workerThreads);
  if (workers->started() == 0) return "cannot start a thread: " + workers->startError();
  state.io = std::move(io);
  state.acceptor = std::move(acceptor);
  state.acceptPause = std::make_unique<asio::steady_timer>(*state.io);
  state.workers = std::move(workers);
  state.accept();
  try {
    state.loop = std::thread([&state] { runUntilStopped(*state.io); });
  } catch (const std::system_error& refused) {
    state.workers.reset();
    state.acceptPause.reset();
    state.acceptor.reset();
    state.io.reset();
    return std::string("cannot start a thread: ") + refused.code().message();
  }
  state.port = port;
  return {};
}

int Server::port() const { return state_->port; }

std::string Server::url() const {
  if (state_->port == 0) return {};
  const std::string& address = state_->options.address;
  const bool ipv6 = address.find(':') != std::string::npos;
  return std::string(state_->tls ? "https://" : "http://") +
         (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(state_->port) + "/";
}

void Server::stop() {
  State& state = *state_;
  if (!state.io) return;
  state.stopping = true;
  // On the loop: no more accepts, and every connection closed.
  std::promise<void> closed;
  asio::post(*state.io, [&state, &closed] {
    beast::error_code ignored;
    state.acceptor->close(ignored);
    state.acceptPause->cancel();
    for (const std::shared_ptr<SessionBase>& session : state.sessions) session->abort();
    closed.set_value();
  });
  closed.get_future().wait_for(kStopGrace);
  // What a worker renders now is finished and dropped; what waits is not
  // begun.
  state.workers->join();
  state.io->stop();
  state.loop.join();
  state.sessions.clear();
  state.acceptPause.reset();
  state.acceptor.reset();
  state.workers.reset();
  state.io.reset();
  state.port = 0;
  std::lock_guard<std::mutex> hold(state.sourceMutex);
  state.cached.reset();
}

}  // namespace watch
}  // namespace vorpa
