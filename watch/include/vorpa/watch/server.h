// SPDX-License-Identifier: MIT
// An HTTP server, on threads of its own, that lets other processes watch a
// host's progress:
//   GET /              the live page (pageHtml())
//   GET /metrics       renderMetrics(), in the format the Accept header asks,
//                      then the server's own metrics (vorpa_watch_*)
//   GET /progress.json renderJson()
//   GET /events        Server-Sent Events: renderJson() once per
//                      eventInterval, as "data:" lines
// HEAD is answered for each of them.  Any other method on those paths gets
// 405, any other path 404; a header block over 32 KiB or 100 lines gets
// 431, a target over 8 KiB 414, a malformed or ambiguous request 400 (see
// request_checks in the sources; a bare LF line ending is answered 400 as
// soon as it arrives), a Host this server does not answer for
// 421.  Range is ignored (the whole body, 200); a body is gzip-compressed
// once per snapshot for every client that accepts gzip.
//
// One event loop serves every connection: an idle or slow client costs a
// descriptor and a timer, never a thread.  Snapshots are taken on a
// thread of their own and rendered on a few worker threads, never on the
// loop.  Clients that read slowly share their snapshot's bodies: while one
// is still being written, a snapshot answers on for up to
// min(writeTimeout, 5 s) past its refreshInterval, counted from its first
// body, so that stalled readers hold a few bodies at most, not one each.
// A snapshot keeps no description of its phases: each body describes them
// again as it is rendered, so that what stalled readers hold is their body
// (in pages of its own, exactly its size, given back to the system when
// the last reader goes) and the snapshot, not a description per phase as
// well.

#ifndef VORPA_WATCH_SERVER_H_
#define VORPA_WATCH_SERVER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/feed.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"
#include "vorpa/watch/labels.h"
#include "vorpa/watch/web_config.h"

namespace vorpa {
namespace watch {

struct ServerCore;  // the running server's state, in the sources

// Takes a snapshot under the host's lock, e.g.
//   [&] { return vorpa::snapshot::takeSnapshot(mutex, registry); }
// It may throw; the request that needed it then gets 500.  How long a call
// takes is taken for how long it holds the lock (see refreshInterval).
using SnapshotSource = std::function<snapshot::Snapshot()>;

// start() checks every option: for the first one out of its range it
// returns what that option must be (such as "workerThreads must be
// positive") and serves nothing.
// Every member has an initializer, so that a braced {address, port}
// leaves the rest at their defaults free of -Wmissing-field-initializers.
struct ServerOptions {
  // Where to listen: loopback unless the host names another address.
  std::string address = "127.0.0.1";
  int port = 0;     // 0 to 65535; 0 picks a free port, port() tells which
  Labels labels{};  // constant labels of every metric, and "labels" in JSON
  // What the host's phases mean, for the metrics and the JSON; empty parts
  // are defaultDescriber()'s.  Called on the server's threads, one call at
  // a time, never with the host's lock held: once for each phase of a
  // snapshot taken, then again for each phase a body shows as it is
  // rendered.  REQUIRES: it describes a phase from its snapshot alone, so
  // that each call gives the description the first gave.
  snapshot::Describer describer{};
  PhaseDescriber describe{};  // more of the host's keys in each phase's JSON; may be empty
  // The current text as a label, and the cap on the phases with samples
  // (maxPhases 0 or more here: 0 shows none).
  ExpositionOptions exposition{};
  // One snapshot answers every request for this long, so that the number
  // of clients does not change how often the host's lock is taken; and for
  // 50 times as long as the last call to source took when that is longer,
  // so that the lock is held at most 2% of the time however long the chain
  // grows (vorpa_watch_snapshot_seconds on /metrics tells those calls).
  // Once its time is up, a snapshot's bodies are let go.  Positive.
  std::chrono::milliseconds refreshInterval{100};
  // Between two events of a stream; longer while a snapshot answers for
  // longer, so that no event repeats the one before.  Positive.
  std::chrono::milliseconds eventInterval{1000};
  // One deadline from accepting a connection to the end of its request's
  // headers (the TLS handshake included), however slowly the bytes come;
  // then one for writing the answer, and one for each event of a stream.
  // Each connection carries one request.  Both positive.
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  // Connections open at once; one more is closed as soon as it is
  // accepted.  Each costs a descriptor: RLIMIT_NOFILE must leave room.
  // An idle connection costs little else: under TLS, no TLS state is made
  // until its first byte comes.  Positive.
  int maxConnections = 4096;
  // Connections open at once from one client address, so that one client
  // cannot take them all; one more from there is closed as soon as it is
  // accepted.  0: half of maxConnections (at least 1).  0 or more.
  int maxConnectionsPerAddress = 0;
  // Requests between their headers and their answer's first byte that
  // need a snapshot (/metrics, /progress.json): the writing of answers,
  // which share their snapshot's bodies, takes no place.  One more waits for a place, on
  // the loop, at no thread's cost: within its head's readTimeout (then it
  // is closed, unanswered), and dropped as soon as its client closes.
  // Positive.
  int maxInFlight = 64;
  // Requests waiting so for a place; one more gets 503 with Retry-After
  // at once.  0 or more.
  int maxWaiting = 256;
  // Event streams served at once; one more gets 503.  0 or more: with 0
  // the page polls /progress.json instead.
  int maxEventStreams = 64;
  // Threads that render snapshots (one more of the server's takes them).
  // When the system refuses some of them (a process limit), the server
  // runs with those that started.  Positive; any number of event streams
  // shares them.
  int workerThreads = 2;
  // TLS and the users who may ask (basic auth), as a web-configuration
  // file gives them (loadWebConfig()); empty: plain HTTP, anybody.
  // Under TLS, handshakes and encryption run on two threads of their own,
  // never on the event loop, and at most four handshakes at once: the
  // others wait their turn by client address, one address's next before
  // any address's second, so that one client's flood of handshakes delays
  // another's by a handshake, not by the flood.  With users, bcrypt runs on one thread of its
  // own, never beside a snapshot: a value that passed lately (the last
  // 64) is let in at once, with no bcrypt and no queue; any other waits
  // for that thread, 16 at most (one more gets 503 with Retry-After), and
  // costs its client address one of 10 checks, which come back one a
  // second (none left: 429 with Retry-After, no bcrypt).  A right password
  // gives its check back.  The last 4096 addresses are counted.
  WebConfig web{};
  // Names a Host header may carry besides those of a loopback address
  // (localhost, 127.0.0.1, [::1]); on another address, when set, only these.
  std::vector<std::string> allowedHosts{};
};

class Server {
 public:
  // Calls source from the server's threads, one call at a time, and only
  // while it runs.  source must stay callable until stop() returns.
  Server(SnapshotSource source, ServerOptions options);
  // Serves a feed: a vorpa::Job's (Job::feed()), or registryFeed()'s.  Its
  // describer takes the place of options.describer.  REQUIRES: as above.
  Server(snapshot::Feed feed, ServerOptions options);
  // Stops the server if it runs.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A server of feed, started: the one-line way for a host that treats a
  // server that cannot start as an error.  Throws std::runtime_error with
  // start()'s reason ("vorpa::watch: " first) when it does not start.
  // REQUIRES: as the constructor.
  static std::unique_ptr<Server> started(snapshot::Feed feed, ServerOptions options = {});

  // Binds, listens and starts serving.  Returns an empty string, or says
  // why it could not (bad options or labels, an address that does not
  // resolve, a port in use, a server already running, "cannot start a
  // thread: " and the system's reason when it refuses the event loop or
  // every worker); then nothing new runs, and start() may be tried again.
  // A write to a client that went away fails with EPIPE rather than raising
  // SIGPIPE (MSG_NOSIGNAL); the process's handling of SIGPIPE is left as it
  // is.
  std::string start();

  // The bound port while it runs, else 0.
  int port() const;
  // "http://ADDRESS:PORT/" ("https://" under TLS) while it runs (an IPv6
  // address in brackets), else empty.
  std::string url() const;

  // Stops listening, closes every client connection whatever it is doing,
  // and waits for the server's threads: a snapshot being rendered is
  // finished first, one not begun is dropped.  Returns within a second for
  // any clients.  Does nothing when the server does not run.
  void stop();

 private:
  const SnapshotSource source_;
  const ServerOptions options_;
  std::unique_ptr<ServerCore> core_;  // from start() to stop()
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SERVER_H_
