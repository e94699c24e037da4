// SPDX-License-Identifier: MIT
// One connection of the server, plain or under TLS: it reads the head,
// calls the checks and answerFor(), and moves the bytes.

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "answer.h"
#include "request_checks.h"
#include "request_head.h"
#include "server_core.h"

namespace vorpa {
namespace watch {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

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

// The first byte of a TLS alert record: what a TLS client that goes away
// sends (close_notify) before its FIN.
constexpr unsigned char kTlsAlert = 0x15;

// What a connection that waits shows on its socket.
enum class Shown { kNothing, kGone, kSpoke };

// One connection: its request's head under one deadline from accept, the
// checks, then one answer (or an event stream) under the write deadline,
// and the close.
//
// Its logic runs on the event loop.  Its I/O objects (socket, stream,
// timers) live on its stream's executor: the loop for a plain connection;
// a strand of the TLS threads under TLS, so that handshakes and
// encryption never take the loop's time.  onStream() runs a step there,
// toLoop() brings a completion back.  A TLS connection makes no TLS state
// until its first byte comes: an idle one costs a descriptor, this object
// and a timer.
template <bool kTls>
class Session : public SessionBase, public std::enable_shared_from_this<Session<kTls>> {
 public:
  Session(ServerCore& core, tcp::socket socket, std::string address)
      : core_(core),
        executor_(socket.get_executor()),
        plain_(std::move(socket)),
        timer_(executor_),
        address_(std::move(address)),
        accepted_(Clock::now()),
        deadline_(accepted_ + core.options.readTimeout) {}

  void start() override {
    ++core_.stats.connections;
    if constexpr (kTls) {
      awaitFirstByte();
    } else {
      readHead();
    }
  }

  void abort() override {
    onStream([self = shared_from_this()] { self->closeStream(); });
  }

  void resumeInFlight() override {
    waitingAt_.reset();
    inFlight_ = true;
    stopWatching();
    std::function<void()> then = std::move(afterPlace_);
    if (then) then();
  }

  ~Session() override {
    --core_.stats.connections;
    if (inFlight_) --core_.stats.inFlight;
  }

 private:
  using std::enable_shared_from_this<Session<kTls>>::shared_from_this;

  // ---- Where things run ------------------------------------------------

  template <class Step>
  void onStream(Step step) {
    if constexpr (kTls) {
      asio::post(executor_, std::move(step));
    } else {
      step();
    }
  }
  template <class Handler>
  auto toLoop(Handler handler) {
    if constexpr (kTls) {
      return [loop = core_.io.get(), handler = std::move(handler)](auto... results) mutable {
        asio::post(*loop,
                   [handler = std::move(handler), results...]() mutable { handler(results...); });
      };
    } else {
      return handler;
    }
  }

  // On the stream's executor, as everything below that touches the stream.
  beast::tcp_stream& tcp() {
    if constexpr (kTls) {
      if (tls_) return beast::get_lowest_layer(*tls_);
    }
    return plain_;
  }
  auto& stream() {
    if constexpr (kTls) {
      return *tls_;
    } else {
      return plain_;
    }
  }
  void closeStream() {
    beast::error_code ignored;
    tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    tcp().socket().close(ignored);
    timer_.cancel();
  }

  // What the socket of a connection that waits shows, now that it can be
  // read: the client's close (or a TLS alert, which comes before it), or
  // bytes of something else.
  Shown peek() {
    unsigned char byte = 0;
    const ssize_t got = ::recv(tcp().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return Shown::kGone;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Shown::kNothing : Shown::kGone;
    return kTls && byte == kTlsAlert ? Shown::kGone : Shown::kSpoke;
  }

  // ---- The head --------------------------------------------------------

  // Waits for the first byte (or the deadline), then makes the TLS stream
  // and shakes hands, within the same deadline as the head.
  void awaitFirstByte() {
    onStream([self = shared_from_this()] {
      self->timer_.expires_at(self->deadline_);
      self->timer_.async_wait([self](beast::error_code error) {
        if (!error) self->plain_.socket().cancel();
      });
      self->plain_.socket().async_wait(tcp::socket::wait_read, [self](beast::error_code error) {
        self->timer_.cancel();
        if (error || self->core_.stopping.load()) {
          return asio::post(*self->core_.io, [self] { self->close(); });
        }
        // The turn to shake hands may be a while coming: the deadline
        // still holds while it waits.
        self->timer_.expires_at(self->deadline_);
        self->timer_.async_wait([self](beast::error_code waited) {
          if (!waited) asio::post(*self->core_.io, [self] { self->close(); });
        });
        asio::post(*self->core_.io, [self] {
          if (!self->closed_) self->core_.takeHandshake(self->address_, self);
        });
      });
    });
  }

 public:
  void startHandshake() override {
    if (closed_) return core_.handshakeEnded();
    handshaking_ = true;
    onStream([self = shared_from_this()] {
      self->timer_.cancel();
      self->handshake();
    });
  }

 private:
  // On the stream's executor.
  void handshake() {
    if constexpr (kTls) {
      tls_.emplace(std::move(plain_), *core_.tls);
      tcp().expires_at(deadline_);
      tls_->async_handshake(asio::ssl::stream_base::server,
                            toLoop([self = shared_from_this()](beast::error_code error) {
                              self->giveHandshakeBack();
                              if (error) return self->close();
                              self->readHead();
                            }));
    }
  }

  // On the loop.
  void giveHandshakeBack() {
    if (!handshaking_) return;
    handshaking_ = false;
    core_.handshakeEnded();
  }

  void readHead() {
    onStream([self = shared_from_this()] {
      self->tcp().expires_at(self->deadline_);
      // The raw block first, so that a folded line can be told apart; the
      // parser then reads it from memory.
      asio::async_read_until(self->stream(), asio::dynamic_buffer(self->raw_, kMaxHeaderBytes),
                             HeadEndMatch(),
                             self->toLoop([self](beast::error_code error, std::size_t end) {
                               self->onHead(error, end);
                             }));
    });
  }

  // end: the bytes up to and with the byte that ended the head.
  void onHead(beast::error_code error, std::size_t end) {
    if (error == asio::error::not_found) {
      return answer(
          textAnswer(http::status::request_header_fields_too_large, "request headers too large"));
    }
    // A client that went away or ran out its time gets no answer.
    if (error) return close();
    ParsedHead parsed = parseRequestHead(std::string_view(raw_.data(), end), core_.hosts);
    std::string().swap(raw_);
    if (parsed.refusal.status != 0) {
      return answer(
          textAnswer(static_cast<http::status>(parsed.refusal.status), parsed.refusal.reason));
    }
    request_ = std::move(parsed.request);
    haveRequest_ = true;
    if (!core_.auth) return proceed();
    const auto given = request_[http::field::authorization];
    std::string authorization(given.data(), given.size());
    // A value that passed before is let in here, before any queue: a
    // scraper that knows its password never waits behind guesses.
    if (core_.auth->remembered(authorization)) return proceed();
    checkPassword(std::move(authorization));
  }

  // ---- Basic auth ------------------------------------------------------

  // bcrypt on the password thread, within its bound, and within the
  // client address's rate; a guess over either costs no bcrypt.
  void checkPassword(std::string authorization) {
    if (!core_.guesses.take(address_, Clock::now())) {
      return answer(retryLater(http::status::too_many_requests, "too many password checks",
                               core_.guesses.secondsUntilToken(address_, Clock::now())));
    }
    if (core_.passwordChecks >= kMaxPasswordChecks) {
      core_.guesses.giveBack(address_);
      return answer(
          retryLater(http::status::service_unavailable, "too many password checks waiting", 1));
    }
    ++core_.passwordChecks;
    startWatching();
    asio::post(core_.passwords->io(),
               [self = shared_from_this(), authorization = std::move(authorization)] {
                 // A client gone meanwhile costs no bcrypt.
                 const bool allowed = !self->gone_.load() && !self->core_.stopping.load() &&
                                      self->core_.auth->allows(authorization);
                 asio::post(*self->core_.io, [self, allowed] {
                   --self->core_.passwordChecks;
                   if (self->closed_) return;
                   self->stopWatching();
                   if (!allowed) return self->answer(unauthorizedAnswer());
                   self->core_.guesses.giveBack(self->address_);
                   self->proceed();
                 });
               });
  }

  // ---- Waiting ---------------------------------------------------------

  // While the request waits (for a password check, or a place in flight)
  // nothing of its own is pending on the socket: watch it, so that the
  // client's close drops the request at once, and keep the head's deadline.
  void startWatching() {
    const int watch = ++watch_;
    onStream([self = shared_from_this(), watch] {
      self->timer_.expires_at(self->deadline_);
      self->timer_.async_wait(self->toLoop([self, watch](beast::error_code error) {
        if (!error && watch == self->watch_) self->close();
      }));
      self->watchSocket(watch);
    });
  }

  // On the stream's executor.
  void watchSocket(int watch) {
    tcp().socket().async_wait(tcp::socket::wait_read,
                              [self = shared_from_this(), watch](beast::error_code error) {
                                const Shown shown = error ? Shown::kGone : self->peek();
                                asio::post(*self->core_.io, [self, watch, shown] {
                                  if (watch != self->watch_ || self->closed_) return;
                                  if (shown == Shown::kGone) return self->close();
                                  // Bytes beyond the head: no longer a sign of anything; the
                                  // deadline still ends the wait.
                                  if (shown == Shown::kNothing)
                                    self->onStream([self, watch] { self->watchSocket(watch); });
                                });
                              });
  }

  void stopWatching() {
    ++watch_;
    onStream([self = shared_from_this()] {
      self->timer_.cancel();
      beast::error_code ignored;
      self->tcp().socket().cancel(ignored);
    });
  }

  // ---- Answers ---------------------------------------------------------

  void proceed() {
    switch (needOf(request_)) {
      case Need::kNothing:
        return answer(answerFor(request_, {}));
      case Need::kEventStream:
        return startEvents();
      case Need::kSnapshot:
        return takeInFlight([this] { renderOnWorkers(); });
    }
  }

  // Runs then once this request has a place among those in flight: now,
  // or when one is given back.  Up to maxWaiting requests wait their turn
  // on the loop, where they cost no thread; one more gets 503.
  void takeInFlight(std::function<void()> then) {
    if (inFlight_) return then();
    if (core_.stats.inFlight.load() < core_.options.maxInFlight) {
      inFlight_ = true;
      ++core_.stats.inFlight;
      return then();
    }
    if (static_cast<int>(core_.waiting.size()) >= core_.options.maxWaiting) {
      return answer(retryLater(http::status::service_unavailable, "too many requests waiting", 1));
    }
    afterPlace_ = std::move(then);
    waitingAt_ = core_.waiting.insert(core_.waiting.end(),
                                      std::static_pointer_cast<SessionBase>(shared_from_this()));
    startWatching();
  }

  // Ends this request's time in flight, if it had a place: once its
  // answer is built, not written, so that clients that read slowly (whose
  // answers share their snapshot's bodies) never hold the places of those
  // that wait for a snapshot.
  void givePlaceBack() {
    if (!inFlight_) return;
    inFlight_ = false;
    --core_.stats.inFlight;
    core_.releaseInFlight();
  }

  // answerFor() on a worker, then the answer written from the loop.
  void renderOnWorkers() {
    asio::post(core_.workers->io(), [self = shared_from_this()] {
      if (self->gone_.load()) return;
      ServerCore& core = self->core_;
      AnswerSources sources;
      sources.snapshot = [&core] {
        if (core.stopping.load()) throw std::runtime_error("stopping");
        return core.current();
      };
      sources.serverMetrics = [&core](MetricsFormat format) { return core.stats.render(format); };
      Answer built = answerFor(self->request_, sources);
      asio::post(*core.io, [self, built = std::move(built)]() mutable {
        self->givePlaceBack();
        self->answer(std::move(built));
      });
    });
  }

  // The status line and headers of built, as bytes.
  static std::string headOf(const Answer& built) {
    std::string head = built.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += std::to_string(static_cast<unsigned>(built.status));
    head += ' ';
    const auto reason = http::obsolete_reason(built.status);
    head.append(reason.data(), reason.size());
    head += "\r\n";
    for (const auto& [field, value] : built.headers) {
      head += field;
      head += ": ";
      head += value;
      head += "\r\n";
    }
    head += "\r\n";
    return head;
  }

  // Writes built (sealed here unless answerFor() sealed it) under the
  // write deadline, then closes.
  void answer(Answer built) {
    if (closed_) return;
    answer_ = sealed(std::move(built), haveRequest_ ? &request_ : nullptr);
    status_ = static_cast<int>(answer_.status);
    head_ = headOf(answer_);
    std::vector<asio::const_buffer> buffers{asio::buffer(head_)};
    for (const Piece& piece : answer_.pieces) {
      buffers.emplace_back(piece.bytes.data(), piece.bytes.size());
    }
    write(std::move(buffers), [self = shared_from_this()](beast::error_code error) {
      if (!error) self->finished();
      self->close();
    });
  }

  // Writes buffers under the write deadline; then(error) on the loop.
  template <class Then>
  void write(std::vector<asio::const_buffer> buffers, Then then) {
    onStream([self = shared_from_this(), buffers = std::move(buffers),
              then = std::move(then)]() mutable {
      self->tcp().expires_after(self->core_.options.writeTimeout);
      asio::async_write(
          self->stream(), buffers,
          self->toLoop([then = std::move(then)](beast::error_code error, std::size_t) mutable {
            then(error);
          }));
    });
  }

  void finished() {
    const double seconds = std::chrono::duration<double>(Clock::now() - accepted_).count();
    core_.stats.answered(status_, seconds);
  }

  // ---- Event streams ---------------------------------------------------

  void startEvents() {
    if (core_.eventStreams >= core_.options.maxEventStreams) {
      return answer(textAnswer(http::status::service_unavailable, "too many event streams"));
    }
    Answer header = answerFor(request_, {});
    if (request_.method() == http::verb::head) return answer(std::move(header));
    streaming_ = true;
    ++core_.eventStreams;
    // The first snapshot before the header, so that a source that fails
    // gives 500 rather than a stream that never sends.
    jsonOnWorkers([self = shared_from_this(),
                   header = std::move(header)](std::shared_ptr<const BodyText> json) mutable {
      if (!json) {
        return self->answer(
            textAnswer(http::status::internal_server_error, "the snapshot could not be taken"));
      }
      self->status_ = 200;
      self->head_ = headOf(header);
      self->write({asio::buffer(self->head_)}, [self, json](beast::error_code error) {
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
    asio::post(core_.workers->io(), [self = shared_from_this(), then = std::move(then)]() mutable {
      std::shared_ptr<const BodyText> json;
      if (!self->core_.stopping.load() && !self->gone_.load()) {
        try {
          json = self->core_.current()->body(Rendered::kJson);
        } catch (...) {
          // Null: the caller decides what a failed snapshot means.
        }
      }
      asio::post(*self->core_.io, [then = std::move(then), json]() mutable { then(json); });
    });
  }

  void writeEvent(const std::shared_ptr<const BodyText>& json) {
    if (closed_) return;
    // No sooner than a new snapshot can come: an event more often would
    // repeat the last.
    const auto due =
        Clock::now() + std::max<Clock::duration>(core_.options.eventInterval, core_.refresh());
    // A snapshot that failed: no event this time; the stream goes on.
    if (!json) return waitForEvent(due);
    // The snapshot's one body, framed, rather than a copy per stream; held
    // for the write only, so that a stream keeps no old body between
    // events.
    static constexpr std::string_view kStart = "data: ";
    static constexpr std::string_view kEnd = "\n\n";
    eventJson_ = json;
    write({asio::buffer(kStart.data(), kStart.size()), asio::buffer(json->data(), json->size()),
           asio::buffer(kEnd.data(), kEnd.size())},
          [self = shared_from_this(), due](beast::error_code error) {
            self->eventJson_.reset();
            if (error) return self->close();
            self->waitForEvent(due);
          });
  }

  void waitForEvent(Clock::time_point due) {
    onStream([self = shared_from_this(), due] {
      self->timer_.expires_at(due);
      self->timer_.async_wait(self->toLoop([self](beast::error_code error) {
        if (error || self->closed_) return self->close();
        self->nextEvent();
      }));
    });
  }

  void nextEvent() {
    jsonOnWorkers([self = shared_from_this()](std::shared_ptr<const BodyText> json) {
      self->writeEvent(json);
    });
  }

  // ---- The end ---------------------------------------------------------

  // Ends the connection, once: gives back what it holds of the core's
  // counts, and closes the socket.  On the loop.
  void close() {
    if (closed_) return;
    closed_ = true;
    gone_ = true;
    ++watch_;
    if (waitingAt_) {
      core_.waiting.erase(*waitingAt_);
      waitingAt_.reset();
    }
    givePlaceBack();
    giveHandshakeBack();
    if (streaming_) {
      streaming_ = false;
      --core_.eventStreams;
    }
    core_.connectionClosed(address_);
    const std::shared_ptr<SessionBase> self = shared_from_this();
    onStream([self = shared_from_this()] { self->closeStream(); });
    core_.sessions.erase(self);
  }

  ServerCore& core_;
  const asio::any_io_executor executor_;  // the stream's
  beast::tcp_stream plain_;               // the connection; moved into tls_ under TLS
  std::optional<TlsStream> tls_;          // made once the first byte came
  asio::steady_timer timer_;              // the wait's deadline, or the next event
  const std::string address_;             // the client's
  const Clock::time_point accepted_;
  const Clock::time_point deadline_;  // of the head, from accept
  std::string raw_;                   // the head as it is read; freed once parsed
  Request request_;
  bool haveRequest_ = false;
  bool inFlight_ = false;
  bool handshaking_ = false;  // holds one of the core's turns to shake hands
  bool closed_ = false;
  std::atomic<bool> gone_{false};  // closed, as the pools see it
  int watch_ = 0;                  // the wait being watched; a stale one's end is ignored
  std::optional<ServerCore::Waiting::iterator> waitingAt_;
  std::function<void()> afterPlace_;  // what waits for a place in flight
  bool streaming_ = false;
  int status_ = 0;
  std::string head_;  // the status line and headers being written
  Answer answer_;
  std::shared_ptr<const BodyText> eventJson_;  // while an event is written
};

}  // namespace

std::shared_ptr<SessionBase> makeSession(ServerCore& core, tcp::socket socket,
                                         std::string address) {
  if (core.tls) return std::make_shared<Session<true>>(core, std::move(socket), std::move(address));
  return std::make_shared<Session<false>>(core, std::move(socket), std::move(address));
}

}  // namespace watch
}  // namespace vorpa
