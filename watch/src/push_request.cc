// SPDX-License-Identifier: MIT
#include "push_request.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "tls_context.h"
#include "vorpa/snapshot/text_bytes.h"
#include "vorpa/watch/exposition.h"

namespace vorpa {
namespace watch {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// A gateway answers in a line or two; this bounds what a wrong URL (a
// file server, say) makes us hold.
constexpr std::uint64_t kMaxAnswerBytes = std::uint64_t{64} * 1024;
// Of the answer's body, what goes into a report.
constexpr std::size_t kMaxReasonBytes = 200;

// Sends one body to a gateway by HTTP PUT and turns whatever happens into a PushAnswer.
// putMetrics() resolves the host while blocking, then runs an Exchange over a plain or a TLS
// stream. Its handlers form a chain of connect, handshake, write and read, where each one starts
// the next or calls finish() with a problem. io.run() drives the chain on the calling thread, and
// returns once no work is left or another thread has stopped io.
std::string seconds(Clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(duration).count());
  return text;
}

// The first line of body, cut to kMaxReasonBytes.
std::string firstLine(const std::string& body) {
  // With no line break the search gives npos, and substr then takes the whole body.
  std::string line = body.substr(0, body.find_first_of("\r\n"));
  if (line.size() > kMaxReasonBytes) line = line.substr(0, kMaxReasonBytes) + "...";
  return line;
}

// The addresses of url's host: the address itself, or what the system's
// resolver gives for the name.
std::string resolve(asio::io_context& io, const PushUrl& url, tcp::resolver::results_type& found) {
  beast::error_code error;
  tcp::resolver resolver(io);
  // The port is already digits, so numeric_service keeps the resolver from looking it up as a
  // service name.
  found = resolver.resolve(url.host, url.port, tcp::resolver::numeric_service, error);
  if (error || found.empty()) return "cannot resolve " + url.host + ": " + error.message();
  return {};
}

// What failed, for the error of a step, with OpenSSL's reason for a
// certificate it refused.
std::string stepError(const char* step, const beast::error_code& error, SSL* ssl,
                      Clock::duration timeout) {
  // Names the configured timeout rather than the time this step had, since the deadline is shared
  // by the whole exchange.
  if (error == beast::error::timeout) return "no answer within " + seconds(timeout);
  std::string reason = std::string(step) + ": " + error.message();
  if (ssl != nullptr) {
    // OpenSSL keeps the verification result apart from the handshake error, which alone would not
    // say what was wrong with the certificate. Steps other than the handshake pass a null ssl and
    // skip this.
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
      reason += " (" + std::string(X509_verify_cert_error_string(verified)) + ")";
    }
  }
  return reason;
}

// One exchange on a stream of its own: connect, handshake under TLS,
// write, read.  Lives on the caller's stack while io runs.
template <class Stream>
class Exchange {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  // Keeps a reference to request, which must outlive the exchange, but copies body into the
  // message.
  Exchange(asio::io_context& io, const PushRequest& request, const std::string& body)
      : stream_(makeStream(io, request)), request_(request), timeout_(request.timeout) {
    message_.method(http::verb::put);
    message_.target(request.path);
    // Beast writes HTTP/1.1 as 11.
    message_.version(11);
    message_.set(http::field::host, request.url.hostField);
    message_.set(http::field::user_agent, "vorpa-watch");
    message_.set(http::field::content_type, contentType(MetricsFormat::kPrometheusText));
    message_.set(http::field::connection, "close");
    if (!request.authorization.empty()) {
      message_.set(http::field::authorization, request.authorization);
    }
    message_.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    message_.prepare_payload();
    parser_.body_limit(kMaxAnswerBytes);
  }

  void start(const tcp::resolver::results_type& endpoints, Clock::time_point deadline) {
    beast::tcp_stream& connection = beast::get_lowest_layer(stream_);
    // An absolute time set once covers connect, handshake, write and read together; no step renews
    // it.
    connection.expires_at(deadline);
    if constexpr (kTls) {
      // The name has to be in place before the handshake, which is where the certificate is
      // checked. A failure here ends the exchange before any connection is tried, and io.run()
      // then finds no work.
      if (!verifyServerName(stream_.native_handle(), request_.tlsConfig, request_.url.host)) {
        return finish("TLS: cannot set the server name to verify");
      }
    }
    // The handlers capture this, so the Exchange must stay where it is for as long as io runs
    // them.
    connection.async_connect(endpoints, [this](beast::error_code error, const tcp::endpoint&) {
      if (error) {
        const std::string step = "cannot connect to " + request_.url.hostField;
        return finish(stepError(step.c_str(), error, nullptr, timeout_));
      }
      handshake();
    });
  }

  // Set once the exchange is over, however it ended.
  const std::optional<PushAnswer>& answer() const { return answer_; }

 private:
  // A TLS stream takes the context as a second argument and a plain one does not, so if constexpr
  // compiles only the call that fits Stream.
  static Stream makeStream(asio::io_context& io, const PushRequest& request) {
    if constexpr (kTls) {
      return Stream(io, *request.tls);
    } else {
      return Stream(io);
    }
  }

  SSL* ssl() {
    if constexpr (kTls) {
      return stream_.native_handle();
    } else {
      return nullptr;
    }
  }

  void handshake() {
    if constexpr (kTls) {
      stream_.async_handshake(asio::ssl::stream_base::client, [this](beast::error_code error) {
        if (error) return finish(stepError("TLS handshake", error, ssl(), timeout_));
        write();
      });
    } else {
      // A plain connection has nothing to negotiate and goes straight on to the request.
      write();
    }
  }

  void write() {
    http::async_write(stream_, message_, [this](beast::error_code error, std::size_t) {
      if (error) return finish(stepError("sending the metrics", error, nullptr, timeout_));
      read();
    });
  }

  void read() {
    http::async_read(stream_, buffer_, parser_, [this](beast::error_code error, std::size_t) {
      // Going over the body limit after the header is complete still leaves a usable status. A 200
      // with a huge page counts as accepted, and a 404 is reported as a 404 rather than as a read
      // error.
      const bool headerOnly = error == http::error::body_limit && parser_.is_header_done();
      if (error && !headerOnly) {
        return finish(stepError("reading the answer", error, nullptr, timeout_));
      }
      const http::response<http::string_body>& got = parser_.get();
      const unsigned status = got.result_int();
      // Only 2xx counts as accepted. A redirect such as 302 is not followed and becomes a problem
      // like any other status.
      if (status >= 200 && status < 300) return finish({});
      std::string reason = "HTTP " + std::to_string(status);
      if (!got.reason().empty()) reason += " " + std::string(got.reason());
      const std::string line = firstLine(got.body());
      if (!line.empty()) reason += ": " + line;
      finish(reason);
    });
  }

  // Ends the exchange: accepted for an empty problem.
  void finish(std::string problem) {
    beast::error_code ignored;
    // Closes the TCP socket directly, without a TLS shutdown exchange. The outcome is settled by
    // now, so an error from closing is dropped.
    beast::get_lowest_layer(stream_).socket().close(ignored);
    PushAnswer answer;
    answer.accepted = problem.empty();
    answer.problem = std::move(problem);
    answer_ = std::move(answer);
  }

  Stream stream_;
  const PushRequest& request_;
  Clock::duration timeout_;
  http::request<http::string_body> message_;
  beast::flat_buffer buffer_;
  http::response_parser<http::string_body> parser_;
  // Stays empty until finish() runs, which is how exchange() tells an abandoned push from a failed
  // one.
  std::optional<PushAnswer> answer_;
};

template <class Stream>
PushAnswer exchange(asio::io_context& io, const PushRequest& request, const std::string& body,
                    const tcp::resolver::results_type& endpoints, Clock::time_point deadline) {
  Exchange<Stream> one(io, request, body);
  one.start(endpoints, deadline);
  io.run();
  // If io was stopped, the pending handlers never ran and there is no answer to return, so the
  // push counts as abandoned.
  if (one.answer()) return *one.answer();
  return {false, true, "given up before the answer came"};
}

}  // namespace

PushAnswer putMetrics(asio::io_context& io, const PushRequest& request, const std::string& body,
                      Clock::time_point deadline) {
  tcp::resolver::results_type endpoints;
  // This lookup blocks outside io.run(), so a stop() during it takes effect only afterwards, when
  // run() returns at once. A failed lookup counts as a failure, not as abandoned.
  if (std::string problem = resolve(io, request.url, endpoints); !problem.empty()) {
    return {false, false, problem};
  }
  if (request.url.tls) return exchange<TlsStream>(io, request, body, endpoints, deadline);
  return exchange<beast::tcp_stream>(io, request, body, endpoints, deadline);
}

std::string basicAuthorization(const std::string& username, const std::string& password) {
  return "Basic " + snapshot::base64(username + ":" + password);
}

}  // namespace watch
}  // namespace vorpa
