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
  if (options.maxConnectionsPerAddress < 0) return "maxConnectionsPerAddress must not be negative";
  if (options.maxWaiting < 0) return "maxWaiting must not be negative";
  if (options.maxEventStreams < 0) return "maxEventStreams must not be negative";
  if (options.exposition.maxPhases < 0) return "exposition.maxPhases must not be negative";
  return {};
}

// describer, one call at a time wherever it is called from: a new
// snapshot is followed under the source's lock while another's body is
// rendered on a second worker, and both describe phases.
snapshot::Describer oneCallAtATime(snapshot::Describer describer) {
  if (!describer.describe) return describer;
  describer.describe = [describe = std::move(describer.describe),
                        mutex =
                            std::make_shared<std::mutex>()](const snapshot::PhaseSnapshot& phase) {
    std::lock_guard<std::mutex> hold(*mutex);
    return describe(phase);
  };
  return describer;
}

CoreOptions coreOptions(const ServerOptions& options) {
  CoreOptions core;
  core.render = {options.labels, oneCallAtATime(options.describer), options.describe,
                 options.exposition};
  core.refreshInterval = options.refreshInterval;
  core.eventInterval = options.eventInterval;
  core.readTimeout = options.readTimeout;
  core.writeTimeout = options.writeTimeout;
  core.maxConnections = options.maxConnections;
  core.maxConnectionsPerAddress = options.maxConnectionsPerAddress > 0
                                      ? options.maxConnectionsPerAddress
                                      : std::max(1, options.maxConnections / 2);
  core.maxInFlight = options.maxInFlight;
  core.maxWaiting = options.maxWaiting;
  core.maxEventStreams = options.maxEventStreams;
  return core;
}

}  // namespace

// Slow readers and bodies: each answer holds its snapshot's Rendered
// until its last byte is written, which the write deadline bounds.  Were a
// new snapshot taken at every refresh regardless, clients that never read
// would hold one snapshot each, a body of megabytes apiece.  So once its
// time is up a snapshot that somebody still reads answers on, for up to
// min(writeTimeout, kMostReused) more (R = refresh(), E that extension),
// counted from when its first body was rendered (T after it was taken:
// the source, following it, and a long chain's first render).  A snapshot is then taken
// at most once per R + E while readers hold them, and a reader lets its
// own go within writeTimeout of its answer: at most
// ceil(writeTimeout / (R + E)) + 1 snapshots are alive at once, 2 with the
// default 5 s deadline, however many clients stall; and data stay at most
// R + T + E old.  The readers that waited for the first body have let it
// go by then, so that when a crowd asks at once the old bodies go before
// the new snapshot is taken, and with no reader left the two never live at
// once.  Each answer's own bytes are small: the server's metrics, and
// gzip's last block.
std::shared_ptr<Rendered> ServerCore::current() {
  std::lock_guard<std::mutex> hold(sourceMutex);
  const Clock::time_point now = Clock::now();
  if (!calledAt || now - *calledAt >= refresh()) {
    cached.reset();
    const Clock::duration reuse =
        std::min<Clock::duration>(options.writeTimeout, kMostReused) + refresh();
    if (std::shared_ptr<Rendered> read = latest.lock(); read && calledAt) {
      const Clock::time_point from = read->firstBodyAt().value_or(*calledAt);
      if (now - from < reuse) return read;
    }
    calledAt = now;
    latest.reset();
    cached = newSnapshot();
    latest = cached;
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

std::shared_ptr<Rendered> ServerCore::newSnapshot() {
  auto task = std::make_shared<std::packaged_task<std::shared_ptr<Rendered>()>>([this] {
    return std::make_shared<Rendered>(tracker.follow(callSource(), options.render.describer),
                                      options.render);
  });
  std::future<std::shared_ptr<Rendered>> taken = task->get_future();
  asio::post(snapshots->io(), [task] { (*task)(); });
  // The snapshot thread is joined after the workers (shutDown()), so that
  // it runs every task a worker waits for.
  return taken.get();
}

snapshot::Snapshot ServerCore::callSource() {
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

void ServerCore::releaseInFlight() {
  if (waiting.empty() || stopping.load()) return;
  const std::shared_ptr<SessionBase> next = waiting.front().lock();
  waiting.pop_front();
  // The place passes to it at once, so that no other request takes it.
  ++stats.inFlight;
  if (next) next->resumeInFlight();
}

void ServerCore::takeHandshake(const std::string& address,
                               const std::shared_ptr<SessionBase>& session) {
  if (handshakes < kHandshakesAtOnce) {
    ++handshakes;
    return session->startHandshake();
  }
  waitingToShakeHands.push(address, session);
}

void ServerCore::handshakeEnded() {
  --handshakes;
  while (!waitingToShakeHands.empty()) {
    const std::shared_ptr<SessionBase> next = waitingToShakeHands.pop().lock();
    if (!next) continue;
    ++handshakes;
    return next->startHandshake();
  }
}

void ServerCore::connectionClosed(const std::string& address) {
  const auto found = perAddress.find(address);
  if (found != perAddress.end() && --found->second <= 0) perAddress.erase(found);
}

void ServerCore::accept() {
  // Under TLS each connection's I/O goes to the TLS threads.
  const auto executor = tls ? asio::make_strand(tlsThreads->io()) : asio::make_strand(*io);
  acceptor->async_accept(executor, [this](beast::error_code error, tcp::socket socket) {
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
    beast::error_code unknown;
    const tcp::endpoint peer = socket.remote_endpoint(unknown);
    std::string address = unknown ? std::string() : peer.address().to_string();
    int& fromThere = perAddress[address];
    if (static_cast<int>(sessions.size()) >= options.maxConnections ||
        fromThere >= options.maxConnectionsPerAddress) {
      if (fromThere == 0) perAddress.erase(address);
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      ++fromThere;
      std::shared_ptr<SessionBase> session = makeSession(*this, std::move(socket), address);
      sessions.insert(session);
      session->start();
    }
    accept();
  });
}

namespace {

// Joins every thread of core's, then lets go of what they ran, in an
// order that keeps each I/O object's context alive until the object is
// gone: handlers still queued hold sessions, whose sockets and timers are
// on the loop or the TLS threads.
void shutDown(ServerCore& core) {
  // What a worker renders now is finished and dropped; what waits is not
  // begun.
  if (core.workers) core.workers->join();
  if (core.snapshots) core.snapshots->join();
  if (core.passwords) core.passwords->join();
  if (core.tlsThreads) core.tlsThreads->join();
  if (core.io) core.io->stop();
  if (core.loop.joinable()) core.loop.join();
  core.sessions.clear();
  core.waiting.clear();
  {
    std::lock_guard<std::mutex> hold(core.sourceMutex);
    core.cached.reset();
    core.expiry.reset();
  }
  core.workers.reset();
  core.snapshots.reset();
  core.passwords.reset();
  core.acceptPause.reset();
  core.acceptor.reset();
  core.io.reset();
  core.tlsThreads.reset();
}

}  // namespace

Server::Server(SnapshotSource source, ServerOptions options)
    : source_(std::move(source)), options_(std::move(options)) {}

namespace {
ServerOptions withDescriber(ServerOptions options, snapshot::Describer describer) {
  options.describer = std::move(describer);
  return options;
}
}  // namespace

Server::Server(snapshot::Feed feed, ServerOptions options)
    : Server(std::move(feed.source), withDescriber(std::move(options), std::move(feed.describer))) {
}

// Destroying a std::thread that is still joinable would end the process, so the loop must be
// joined first.
Server::~Server() { stop(); }

std::unique_ptr<Server> Server::started(snapshot::Feed feed, ServerOptions options) {
  auto server = std::make_unique<Server>(std::move(feed), std::move(options));
  if (std::string error = server->start(); !error.empty()) {
    throw std::runtime_error("vorpa::watch: " + error);
  }
  return server;
}

std::string Server::start() {
  const ServerOptions& options = options_;
  if (core_) return "the server is already running";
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

  auto core = std::make_unique<ServerCore>(
      source_, coreOptions(options),
      HostRule(endpoint.address().is_loopback(), options.allowedHosts));
  if (options.web.tls) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    if (std::string failed = configureTls(*context, *options.web.tls); !failed.empty()) {
      return failed;
    }
    core->tls = std::move(context);
  }
  if (!options.web.users.empty()) core->auth = std::make_unique<BasicAuth>(options.web.users);
  core->workers = std::make_unique<Workers>(options.workerThreads);
  if (core->workers->started() == 0) return "cannot start a thread: " + core->workers->startError();
  core->snapshots = std::make_unique<Workers>(1);
  if (core->snapshots->started() == 0) {
    return "cannot start a thread: " + core->snapshots->startError();
  }
  if (core->auth) {
    core->passwords = std::make_unique<Workers>(1);
    if (core->passwords->started() == 0) {
      return "cannot start a thread: " + core->passwords->startError();
    }
  }
  if (core->tls) {
    core->tlsThreads = std::make_unique<Workers>(kTlsThreads);
    if (core->tlsThreads->started() == 0) {
      return "cannot start a thread: " + core->tlsThreads->startError();
    }
  }
  core->refreshTicks = Clock::duration(options.refreshInterval).count();
  core->expiry = std::make_unique<asio::steady_timer>(core->workers->io());
  core->io = std::move(io);
  core->acceptor = std::move(acceptor);
  core->acceptPause = std::make_unique<asio::steady_timer>(*core->io);
  core->accept();
  ServerCore& running = *core;
  try {
    core->loop = std::thread([&running] { runUntilStopped(*running.io); });
  } catch (const std::system_error& refused) {
    std::string reason = std::string("cannot start a thread: ") + refused.code().message();
    shutDown(*core);
    return reason;
  }
  core->port = port;
  core_ = std::move(core);
  return {};
}

int Server::port() const { return core_ ? core_->port : 0; }

std::string Server::url() const {
  if (!core_) return {};
  const std::string& address = options_.address;
  const bool ipv6 = address.find(':') != std::string::npos;
  return std::string(core_->tls ? "https://" : "http://") + (ipv6 ? "[" + address + "]" : address) +
         ":" + std::to_string(core_->port) + "/";
}

void Server::stop() {
  if (!core_) return;
  ServerCore& core = *core_;
  core.stopping = true;
  // On the loop: no more accepts, and every connection closed.
  std::promise<void> closed;
  asio::post(*core.io, [&core, &closed] {
    beast::error_code ignored;
    core.acceptor->close(ignored);
    core.acceptPause->cancel();
    for (const std::shared_ptr<SessionBase>& session : core.sessions) session->abort();
    closed.set_value();
  });
  closed.get_future().wait_for(kStopGrace);
  shutDown(core);
  core_.reset();
}

}  // namespace watch
}  // namespace vorpa
