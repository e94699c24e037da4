// SPDX-License-Identifier: MIT
// What the server's event loop, its connections and its workers share.

#ifndef VORPA_WATCH_SRC_SERVER_CORE_H_
#define VORPA_WATCH_SRC_SERVER_CORE_H_

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "rendered.h"
#include "request_checks.h"
#include "server_stats.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/watch/basic_auth.h"
#include "vorpa/watch/server.h"
#include "workers.h"

namespace vorpa {
namespace watch {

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

  // The cached snapshot, taken anew once refresh() has passed since the
  // last call to source began.  A call that threw is remembered as well, so
  // that a failing source is not called once per request.  Throws what
  // source threw, or std::runtime_error while the failure is remembered.
  // Once its time is up the cached snapshot is dropped, bodies and all,
  // rather than kept until the next request.  Called on the workers only.
  std::shared_ptr<Rendered> current();

  // Calls source, and records how long it took, whether it returned or
  // threw: in stats, and in refresh().  Called under sourceMutex.
  snapshot::Snapshot callSource();

  // How long one snapshot answers: options.refreshInterval, or
  // kLockShare times as long as the last call to source took, whichever is
  // longer, so that the host's lock is held at most 1 / kLockShare of the
  // time however long its chain grows.  Thread-safe.
  static constexpr int kLockShare = 50;
  std::chrono::steady_clock::duration refresh() const {
    return std::chrono::steady_clock::duration(refreshTicks.load(std::memory_order_relaxed));
  }

  // Accepts connections until the acceptor closes, each a new session.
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
  std::unique_ptr<boost::asio::ssl::context> tls;
  std::unique_ptr<BasicAuth> auth;

  std::mutex sourceMutex;
  snapshot::PhaseTracker tracker;    // fed each snapshot taken, under sourceMutex
  std::shared_ptr<Rendered> cached;  // null after a call that threw
  std::optional<std::chrono::steady_clock::time_point> calledAt;
  std::atomic<std::chrono::steady_clock::rep> refreshTicks{0};  // refresh()
  // Drops cached when its time is up; on the workers, used under
  // sourceMutex.
  std::unique_ptr<boost::asio::steady_timer> expiry;

  // The event loop and what only its thread touches.
  std::unique_ptr<boost::asio::io_context> io;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<boost::asio::steady_timer> acceptPause;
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

// A new connection of core's, under TLS when core has a context.  The
// caller starts it.
std::shared_ptr<SessionBase> makeSession(Core& core, boost::asio::ip::tcp::socket socket);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_SERVER_CORE_H_
