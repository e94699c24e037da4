// An HTTP server, on threads of its own, that lets other processes watch a
// host's progress:
//   GET /              the live page (pageHtml())
//   GET /metrics       renderMetrics(), in the format the Accept header asks
//   GET /progress.json renderJson()
//   GET /events        Server-Sent Events: renderJson() once per
//                      eventInterval, as "data:" lines
// HEAD is answered for each of them.  Any other method on those paths gets
// 405, any other path 404; a request whose headers pass 32 KiB or 100 lines
// gets 431.

#ifndef VORPA_WATCH_SERVER_H_
#define VORPA_WATCH_SERVER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "vorpa/watch/json.h"
#include "vorpa/watch/labels.h"
#include "vorpa/watch/snapshot.h"

namespace vorpa {
namespace watch {

// Takes a snapshot under the host's lock, e.g.
//   [&] { return vorpa::watch::takeSnapshot(mutex, registry); }
// It may throw; the request that needed it then gets 500.
using SnapshotSource = std::function<Snapshot()>;

struct ServerOptions {
  // Where to listen: loopback unless the host names another address.
  std::string address = "127.0.0.1";
  int port = 0;             // 0 picks a free port; port() tells which
  Labels labels;            // constant labels of every metric, and "labels" in JSON
  PhaseDescriber describe;  // the host's keys in each phase's JSON; may be empty
  // One snapshot answers every request for this long, so that the number
  // of clients does not change how often the host's lock is taken.
  std::chrono::milliseconds refreshInterval{100};
  std::chrono::milliseconds eventInterval{1000};
  // For reading one request and for writing one response (or one event).
  // Each connection carries one request, so no connection idles between
  // requests on a worker.
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  // Threads that answer requests; connections beyond them wait their turn.
  // When the system refuses some of them (a process limit), the server
  // runs with those that started, and with fewer event streams to match.
  int workerThreads = 8;
  // Event streams served at once, each holding a worker while it lasts;
  // one more gets 503.  REQUIRES: below workerThreads.
  int maxEventStreams = 4;
};

class Server {
 public:
  // Calls source from the server's threads, one call at a time, and only
  // while it runs.  source must stay callable until stop() returns.
  Server(SnapshotSource source, ServerOptions options);
  // Stops the server if it runs.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and starts serving.  Returns an empty string, or says
  // why it could not (bad options or labels, an address that does not
  // resolve, a port in use, a server already running, "cannot start a
  // thread: " and the system's reason when it refuses the listener or every
  // worker); then nothing new runs, and start() may be tried again.  cpp-httplib, which serves,
  // sets SIGPIPE to be ignored in the whole process.
  std::string start();

  // The bound port while it runs, else 0.
  int port() const;
  // "http://ADDRESS:PORT/" while it runs (an IPv6 address in brackets),
  // else empty.
  std::string url() const;

  // Ends every event stream, stops listening and waits for the server's
  // threads.  Requests under way are finished first, so that this can take
  // up to readTimeout (a client that sends nothing) or writeTimeout (a
  // client that does not read).  Does nothing when the server does not run.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SERVER_H_
