// SPDX-License-Identifier: MIT
// What the server's event loop, its connections and its thread pools
// share.

#ifndef VORPA_WATCH_SRC_SERVER_CORE_H_
#define VORPA_WATCH_SRC_SERVER_CORE_H_

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "limiter.h"
#include "rendered.h"
#include "request_checks.h"
#include "server_stats.h"
#include "turns_by_address.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/watch/basic_auth.h"
#include "workers.h"

namespace vorpa {
namespace watch {

// What the core takes of the server's options, checked and resolved.
struct CoreOptions {
  RenderOptions render;  // its describer is the one snapshots are followed with
  std::chrono::milliseconds refreshInterval{100};
  std::chrono::milliseconds eventInterval{1000};
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  int maxConnections = 4096;
  int maxConnectionsPerAddress = 1024;
  int maxInFlight = 64;
  int maxWaiting = 256;
  int maxEventStreams = 64;
};

// Password checks (bcrypt) queued or running at once; one more gets 503.
constexpr int kMaxPasswordChecks = 16;
// Password checks an address may start: a burst, then one a second.
constexpr double kGuessBurst = 10;
constexpr double kGuessesPerSecond = 1;
// Addresses whose guesses are counted; beyond, the one quiet longest is
// forgotten.
constexpr std::size_t kGuessAddresses = 4096;
// Threads of their own for TLS connections (handshakes, encryption).
constexpr int kTlsThreads = 2;
// TLS handshakes under way at once.  Each costs a signature with the
// server's key, which runs on the TLS threads ahead of whatever connection
// comes after it: with few at once, the connections that have shaken hands
// wait at most a few signatures for each read and write, however many
// clients want a handshake, and those wait their turn by address.
constexpr int kHandshakesAtOnce = 2 * kTlsThreads;

// What the server holds of a connection, plain or under TLS.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void start() = 0;
  // Closes the connection whatever it is doing.  On the loop.
  virtual void abort() = 0;
  // Goes on with a request that waited for a place among those in
  // flight; the place is already counted for it.  On the loop.
  virtual void resumeInFlight() = 0;
  // Shakes hands, now that it is this connection's turn; the turn is
  // already counted for it.  On the loop; only TLS connections wait for one.
  virtual void startHandshake() {}
};

// The server's state from start() to stop(), shared by the event loop,
// its sessions and the thread pools.
struct ServerCore {
  using Waiting = std::list<std::weak_ptr<SessionBase>>;
  using Source = std::function<snapshot::Snapshot()>;  // the server's SnapshotSource

  ServerCore(Source source_in, CoreOptions options_in, HostRule hosts_in)
      : source(std::move(source_in)),
        options(std::move(options_in)),
        hosts(std::move(hosts_in)),
        guesses(kGuessesPerSecond, kGuessBurst, kGuessAddresses) {}

  // The cached snapshot, taken anew once refresh() has passed since the
  // last call to source began.  A call that threw is remembered as well, so
  // that a failing source is not called once per request.  Throws what
  // source threw, or std::runtime_error while the failure is remembered.
  // Once its time is up the cached snapshot is let go, rather than kept
  // until the next request; but while a client still reads one of its
  // bodies it answers on, for up to min(writeTimeout, kMostReused) more,
  // counted from when its first body was rendered, so that slow readers
  // share its bodies rather than hold one snapshot each, and those that
  // waited for its first body let it go before the next is taken (see the
  // comment in server.cc).  On the workers only.
  std::shared_ptr<Rendered> current();
  static constexpr std::chrono::seconds kMostReused{5};

  // Calls source, and records how long it took, whether it returned or
  // threw: in stats, and in refresh().  Called under sourceMutex.
  snapshot::Snapshot callSource();
  // A new snapshot, followed by tracker, taken on the snapshot thread
  // while the caller waits.  Throws what callSource() or the describer
  // throws (std::bad_alloc too).  Called under sourceMutex, on the
  // workers.
  std::shared_ptr<Rendered> newSnapshot();

  // How long one snapshot answers: options.refreshInterval, or
  // kLockShare times as long as the last call to source took, whichever is
  // longer, so that the host's lock is held at most 1 / kLockShare of the
  // time however long its chain grows.  Thread-safe.
  static constexpr int kLockShare = 50;
  std::chrono::steady_clock::duration refresh() const {
    return std::chrono::steady_clock::duration(refreshTicks.load(std::memory_order_relaxed));
  }

  // Accepts connections until the acceptor closes, each a new session,
  // unless the server or the client's address holds its share already.
  void accept();

  // Gives back a place among the requests in flight, to the request that
  // waited longest for one if any still waits.  On the loop only.
  void releaseInFlight();

  // A connection from address ended.  On the loop only.
  void connectionClosed(const std::string& address);

  // Gives session a turn to shake hands: now, while fewer than
  // kHandshakesAtOnce are under way, or once its address's turn comes
  // (TurnsByAddress).  A session that closes while it waits loses its turn.
  // Each turn given must be given back with handshakeEnded().  On the loop
  // only.
  void takeHandshake(const std::string& address, const std::shared_ptr<SessionBase>& session);
  void handshakeEnded();

  const Source source;
  const CoreOptions options;
  const HostRule hosts;
  ServerStats stats;
  // The TLS context (none: plain HTTP) and the users who may ask (none:
  // anybody).
  std::unique_ptr<boost::asio::ssl::context> tls;
  std::unique_ptr<BasicAuth> auth;

  std::mutex sourceMutex;
  snapshot::PhaseTracker tracker;    // follows each snapshot taken, under sourceMutex
  std::shared_ptr<Rendered> cached;  // null after a call that threw, or once let go
  std::weak_ptr<Rendered> latest;    // the last one taken, while anybody holds it
  std::optional<std::chrono::steady_clock::time_point> calledAt;
  std::atomic<std::chrono::steady_clock::rep> refreshTicks{0};  // refresh()
  // Lets cached go when its time is up; on the workers, used under
  // sourceMutex.
  std::unique_ptr<boost::asio::steady_timer> expiry;

  // The pools: the workers render snapshots; a thread of its own takes
  // and follows them for the worker that asks, so that every snapshot's
  // memory comes from that thread's arena of the allocator, reusing the
  // room its predecessor left, rather than each worker's arena keeping
  // the room of one; a thread of its own checks passwords, so that guesses
  // never hold a snapshot up; TLS connections do their I/O (handshakes
  // above all) on threads of their own, so that the loop goes on accepting
  // and answering.  Made before the loop and the sessions, gone after
  // them; the snapshot thread after the workers, which wait for it.
  std::unique_ptr<Workers> workers;
  std::unique_ptr<Workers> snapshots;
  std::unique_ptr<Workers> passwords;
  std::unique_ptr<Workers> tlsThreads;

  // The event loop and what only its thread touches.
  std::unique_ptr<boost::asio::io_context> io;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<boost::asio::steady_timer> acceptPause;
  std::unordered_set<std::shared_ptr<SessionBase>> sessions;
  std::unordered_map<std::string, int> perAddress;  // open connections by client address
  // Requests waiting for a place among those in flight, oldest first; a
  // session that closes takes itself out.
  Waiting waiting;
  int handshakes = 0;  // under way, at most kHandshakesAtOnce
  TurnsByAddress<std::weak_ptr<SessionBase>> waitingToShakeHands;
  int passwordChecks = 0;  // queued or running
  RateLimiter guesses;     // password checks by client address
  int eventStreams = 0;
  std::atomic<bool> stopping{false};
  std::thread loop;
  int port = 0;
};

// A new connection of core's, from address, under TLS when core has a
// context; socket is on core's TLS threads then, else on the loop.  The
// caller starts it.
std::shared_ptr<SessionBase> makeSession(ServerCore& core, boost::asio::ip::tcp::socket socket,
                                         std::string address);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_SERVER_CORE_H_
