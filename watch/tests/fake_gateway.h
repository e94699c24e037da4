// SPDX-License-Identifier: MIT
// A stand-in for a Pushgateway on a loopback port, plain or under TLS, for
// the pusher's tests: it records each request and answers as it is told,
// or never.

#ifndef VORPA_WATCH_TESTS_FAKE_GATEWAY_H_
#define VORPA_WATCH_TESTS_FAKE_GATEWAY_H_

#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vorpa {
namespace watch {
namespace testing {

struct ReceivedPush {
  std::string method;
  std::string target;
  std::string contentType;
  std::string authorization;
  std::string body;
  bool clientCertificate = false;  // under TLS: the client presented one
  std::chrono::steady_clock::time_point at;
};

class FakeGateway {
 public:
  // Plain HTTP, or TLS with tls (which must outlive the gateway).
  explicit FakeGateway(boost::asio::ssl::context* tls = nullptr)
      : tls_(tls), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeGateway() {
    io_.stop();
    thread_.join();
  }
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  int port() const { return acceptor_.local_endpoint().port(); }
  std::string url() const {
    return std::string(tls_ != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port());
  }

  // The answers to give, in turn; the last one stays.  status 0: read the
  // request and never answer.  Before any is set: 200 with no body.
  void answer(std::vector<std::pair<int, std::string>> answers) {
    std::lock_guard<std::mutex> hold(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }

  // Waits up to patience for count requests; returns those received.
  std::vector<ReceivedPush> waitFor(std::size_t count, std::chrono::seconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, patience, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  using Tcp = boost::asio::ip::tcp;
  using TlsStream = boost::beast::ssl_stream<Tcp::socket>;

  struct Connection {
    explicit Connection(Tcp::socket socket) : plain(std::move(socket)) {}
    Tcp::socket plain;
    std::unique_ptr<TlsStream> tls;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> response;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code error, Tcp::socket socket) {
      if (error) return;
      auto connection = std::make_shared<Connection>(std::move(socket));
      if (tls_ != nullptr) {
        connection->tls = std::make_unique<TlsStream>(std::move(connection->plain), *tls_);
        connection->tls->async_handshake(boost::asio::ssl::stream_base::server,
                                         [this, connection](boost::system::error_code shaken) {
                                           if (!shaken) read(connection, *connection->tls);
                                         });
      } else {
        read(connection, connection->plain);
      }
      accept();
    });
  }

  template <class Stream>
  void read(const std::shared_ptr<Connection>& connection, Stream& stream) {
    boost::beast::http::async_read(
        stream, connection->buffer, connection->request,
        [this, connection, &stream](boost::system::error_code error, std::size_t) {
          if (error) return;
          const int status = record(*connection);
          if (status == 0) {
            held_.push_back(connection);  // open, unanswered, until the end
            return;
          }
          connection->response.result(static_cast<unsigned>(status));
          connection->response.version(11);
          connection->response.keep_alive(false);
          connection->response.prepare_payload();
          boost::beast::http::async_write(stream, connection->response,
                                          [connection](boost::system::error_code, std::size_t) {});
        });
  }

  // Records the request and returns the status to answer with (0: none);
  // the answer's body is set on connection.
  int record(Connection& connection) {
    ReceivedPush push;
    const auto& request = connection.request;
    push.method = std::string(request.method_string());
    push.target = std::string(request.target());
    push.contentType = std::string(request[boost::beast::http::field::content_type]);
    push.authorization = std::string(request[boost::beast::http::field::authorization]);
    push.body = request.body();
    if (connection.tls) {
      X509* certificate = SSL_get_peer_certificate(connection.tls->native_handle());
      push.clientCertificate = certificate != nullptr;
      X509_free(certificate);
    }
    push.at = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    std::pair<int, std::string> answer{200, ""};
    if (!answers_.empty()) {
      answer = answers_.front();
      if (answers_.size() > 1) answers_.pop_front();
    }
    connection.response.body() = answer.second;
    received_.push_back(std::move(push));
    arrived_.notify_all();
    return answer.first;
  }

  boost::asio::ssl::context* tls_;
  boost::asio::io_context io_;
  Tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Connection>> held_;  // the loop's thread only
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::pair<int, std::string>> answers_;
  std::vector<ReceivedPush> received_;
};

}  // namespace testing
}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TESTS_FAKE_GATEWAY_H_
