// SPDX-License-Identifier: MIT
#include "vorpa/watch/server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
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
#include <unordered_set>
#include <utility>
#include <vector>

#include "server_core.h"
#include "server_stats.h"
#include "tls_context.h"

namespace vorpa {
namespace watch {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// After too many descriptors are open, accept waits this long rather than
// spinning on EMFILE.
constexpr std::chrono::milliseconds kAcceptPause{50};
// How long stop() lets the event loop wind down after closing everything.
constexpr std::chrono::milliseconds kStopGrace{500};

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
  if (options.exposition.maxPhases < 0) return "exposition.maxPhases must not be negative";
  return {};
}

}  // namespace

std::shared_ptr<Rendered> Core::current() {
  std::lock_guard<std::mutex> hold(sourceMutex);
  const Clock::time_point now = Clock::now();
  if (!calledAt || now - *calledAt >= refresh()) {
    calledAt = now;
    // The old bodies go before the new snapshot comes, so that the two
    // are never held at once here.
    cached.reset();
    cached = std::make_shared<Rendered>(tracker.track(callSource(), options.describer), options);
    expiry->expires_at(now + refresh());
    expiry->async_wait([this](beast::error_code error) {
      if (error) return;  // a newer snapshot set it again, or the server stops
      std::lock_guard<std::mutex> held(sourceMutex);
      if (calledAt && Clock::now() - *calledAt >= refresh()) cached.reset();
    });
  }
  if (!cached) throw std::runtime_error("the snapshot source failed");
  return cached;
}

snapshot::Snapshot Core::callSource() {
  const Clock::time_point began = Clock::now();
  const auto took = [this, began] {
    const Clock::duration duration = Clock::now() - began;
    stats.snapshotTaken(std::chrono::duration<double>(duration).count());
    const Clock::duration stretched =
        std::max<Clock::duration>(options.refreshInterval, duration * kLockShare);
    refreshTicks.store(stretched.count(), std::memory_order_relaxed);
  };
  try {
    snapshot::Snapshot snapshot = source();
    took();
    return snapshot;
  } catch (...) {
    took();
    throw;
  }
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
          std::shared_ptr<SessionBase> session = makeSession(*this, std::move(socket));
          sessions.insert(session);
          session->start();
        }
        accept();
      });
}

struct Server::State : Core {
  using Core::Core;
};

Server::Server(SnapshotSource source, ServerOptions options)
    : state_(std::make_unique<State>(std::move(source), std::move(options))) {}

namespace {
ServerOptions withDescriber(ServerOptions options, snapshot::Describer describer) {
  options.describer = std::move(describer);
  return options;
}
}  // namespace

Server::Server(snapshot::Feed feed, ServerOptions options)
    : Server(std::move(feed.source), withDescriber(std::move(options), std::move(feed.describer))) {
}

Server::~Server() { stop(); }

std::unique_ptr<Server> Server::started(snapshot::Feed feed, ServerOptions options) {
  auto server = std::make_unique<Server>(std::move(feed), std::move(options));
  if (std::string error = server->start(); !error.empty()) {
    throw std::runtime_error("vorpa::watch: " + error);
  }
  return server;
}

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
  auto workers = std::make_unique<Workers>(options.workerThreads);
  if (workers->started() == 0) return "cannot start a thread: " + workers->startError();
  {
    std::lock_guard<std::mutex> hold(state.sourceMutex);
    state.cached.reset();
    state.calledAt.reset();
    state.tracker = snapshot::PhaseTracker();
    state.refreshTicks = Clock::duration(options.refreshInterval).count();
    state.expiry = std::make_unique<asio::steady_timer>(workers->io());
  }
  state.io = std::move(io);
  state.acceptor = std::move(acceptor);
  state.acceptPause = std::make_unique<asio::steady_timer>(*state.io);
  state.workers = std::move(workers);
  state.accept();
  try {
    state.loop = std::thread([&state] { runUntilStopped(*state.io); });
  } catch (const std::system_error& refused) {
    state.expiry.reset();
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
  {
    std::lock_guard<std::mutex> hold(state.sourceMutex);
    state.cached.reset();
    state.expiry.reset();
  }
  state.workers.reset();
  state.io.reset();
  state.port = 0;
}

}  // namespace watch
}  // namespace vorpa
