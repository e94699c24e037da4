#include "vorpa/watch/server.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "vorpa/watch/exposition.h"
#include "vorpa/watch/page.h"

namespace vorpa {
namespace watch {
namespace {

using Clock = std::chrono::steady_clock;
using HandlerResponse = httplib::Server::HandlerResponse;

// cpp-httplib bounds each header line (8192 bytes) and the request target,
// but not how many lines there are; these bound the whole header block.
constexpr std::size_t kMaxHeaderBytes = std::size_t{32} * 1024;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxPayload = 1024;

constexpr const char* kRoutes[] = {"/", "/metrics", "/progress.json", "/events"};

constexpr const char* kPageSecurityPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; img-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

bool isRoute(const std::string& path) {
  return std::any_of(std::begin(kRoutes), std::end(kRoutes),
                     [&path](const char* route) { return path == route; });
}

bool headersTooLarge(const httplib::Headers& headers) {
  if (headers.size() > kMaxHeaders) return true;
  std::size_t bytes = 0;
  for (const auto& [name, value] : headers) bytes += name.size() + value.size() + 4;
  return bytes > kMaxHeaderBytes;
}

void setError(httplib::Response& res, int status, const char* message) {
  res.status = status;
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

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
  if (options.maxEventStreams < 0 || options.maxEventStreams >= options.workerThreads) {
    return "maxEventStreams must be in 0..workerThreads-1, so that a worker is left for "
           "other requests";
  }
  return {};
}

std::string checkAddress(const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(address.c_str(), "0", &hints, &found);
  if (error != 0) return "address \"" + address + "\" does not resolve: " + gai_strerror(error);
  freeaddrinfo(found);
  return {};
}

// One snapshot and, as they are first asked for, its bodies.  The snapshot
// never changes; each body is rendered once, by the first request for it.
class Rendered {
 public:
  Rendered(Snapshot snapshot, const ServerOptions& options)
      : snapshot_(std::move(snapshot)), options_(options) {}

  const std::string& json() {
    return body(0, [this] { return renderJson(snapshot_, options_.labels, options_.describe); });
  }

  const std::string& metrics(MetricsFormat format) {
    return body(format == MetricsFormat::kOpenMetrics ? 2 : 1,
                [&] { return renderMetrics(snapshot_, options_.labels, format); });
  }

 private:
  template <class Render>
  const std::string& body(std::size_t index, const Render& render) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::optional<std::string>& slot = bodies_[index];
    if (!slot) slot = render();
    return *slot;
  }

  const Snapshot snapshot_;
  const ServerOptions& options_;
  std::mutex mutex_;
  std::optional<std::string> bodies_[3];
};

// The threads that answer requests.  cpp-httplib's own ThreadPool starts
// them in its constructor, where a thread the system refuses (a process
// limit) destroys the ones already started while they are joinable, and
// that ends the process; this one keeps the threads that started.
class WorkerThreads {
 public:
  // Starts up to count threads; started() says how many did, and when
  // none did, startError() says why.
  explicit WorkerThreads(int count) {
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error& error) {
        startError_ = error.code().message();
        break;
      }
    }
  }
  ~WorkerThreads() { shutdown(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  int started() const { return static_cast<int>(threads_.size()); }
  const std::string& startError() const { return startError_; }

  void enqueue(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
  }

  // Runs the tasks queued so far, then joins every thread.  Idempotent.
  void shutdown() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::vector<std::thread> threads_;
  std::string startError_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
};

// What cpp-httplib takes as its task queue and deletes when it stops
// listening: a front for the WorkerThreads that the server's state owns.
class WorkerThreadsFront : public httplib::TaskQueue {
 public:
  explicit WorkerThreadsFront(WorkerThreads& threads) : threads_(threads) {}
  void enqueue(std::function<void()> task) override { threads_.enqueue(std::move(task)); }
  void shutdown() override { threads_.shutdown(); }

 private:
  WorkerThreads& threads_;
};

}  // namespace

struct Server::State {
  State(SnapshotSource source_in, ServerOptions options_in)
      : source(std::move(source_in)), options(std::move(options_in)) {}

  // The cached snapshot, taken anew once refreshInterval has passed since
  // the last call to source.  A call that threw is remembered as well, so
  // that a failing source is not called once per request.  Throws what
  // source threw, or std::runtime_error while the failure is remembered.
  std::shared_ptr<Rendered> current();

  // Reserves one of eventStreamLimit; the slot is freed when the returned
  // handle goes.  Empty when all are taken.
  std::shared_ptr<void> reserveEventStream();

  // Waits until deadline or stop(); true when stopped.
  bool waitForStop(Clock::time_point deadline);

  void installRoutes();
  void serveEvents(const httplib::Request& req, httplib::Response& res);
  // Writes next, or the first snapshot due after it once due; false ends
  // the stream.  Never throws: cpp-httplib calls it outside its handlers'
  // try block.
  bool writeEvent(std::shared_ptr<Rendered>& next, Clock::time_point& due, httplib::DataSink& sink);

  const SnapshotSource source;
  const ServerOptions options;

  std::mutex sourceMutex;
  std::shared_ptr<Rendered> cached;  // null after a call that threw
  std::optional<Clock::time_point> calledAt;

  std::mutex stopMutex;
  std::condition_variable stopChanged;
  bool stopping = false;
  int eventStreams = 0;
  bool listenerDone = false;
  // maxEventStreams, or fewer when fewer workers started, so that one is
  // left for other requests.
  int eventStreamLimit = 0;

  // Declared before http, which uses them until it is gone.
  std::unique_ptr<WorkerThreads> workers;
  std::unique_ptr<httplib::Server> http;
  std::thread listener;
  int port = 0;
};

std::shared_ptr<Rendered> Server::State::current() {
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

std::shared_ptr<void> Server::State::reserveEventStream() {
  std::lock_guard<std::mutex> hold(stopMutex);
  if (eventStreams >= eventStreamLimit) return nullptr;
  ++eventStreams;
  return {this, [](State* state) {
            std::lock_guard<std::mutex> release(state->stopMutex);
            --state->eventStreams;
          }};
}

bool Server::State::waitForStop(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(stopMutex);
  return stopChanged.wait_until(lock, deadline, [this] { return stopping; });
}

void Server::State::serveEvents(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  if (req.method == "HEAD") {
    res.set_chunked_content_provider("text/event-stream",
                                     [](std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  std::shared_ptr<void> slot = reserveEventStream();
  if (!slot) return setError(res, 503, "too many event streams");
  std::shared_ptr<Rendered> first;
  try {
    first = current();
  } catch (...) {
    return setError(res, 500, "the snapshot could not be taken");
  }
  // Exactly "text/event-stream": cpp-httplib compresses every other text
  // type when the client accepts it, and its compressor would hold events
  // back until the stream ends.
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, slot, next = std::move(first), due = Clock::now()](
          std::size_t, httplib::DataSink& sink) mutable { return writeEvent(next, due, sink); });
}

bool Server::State::writeEvent(std::shared_ptr<Rendered>& next, Clock::time_point& due,
                               httplib::DataSink& sink) {
  try {
    while (!next) {
      due += options.eventInterval;
      if (waitForStop(due)) {
        sink.done();
        return true;
      }
      try {
        next = current();
      } catch (...) {
        // No event this time; the stream goes on with the next.
      }
    }
    const std::string event = "data: " + next->json() + "\n\n";
    next.reset();
    return sink.write(event.data(), event.size());
  } catch (...) {
    return false;  // what the sink's write threw; the stream ends
  }
}

void Server::State::installRoutes() {
  http->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  http->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (headersTooLarge(req.headers)) {
      setError(res, 431, "request headers too large");
    } else if (!isRoute(req.path)) {
      setError(res, 404, "not found");
    } else if (req.method != "GET" && req.method != "HEAD") {
      setError(res, 405, "method not allowed");
      res.set_header("Allow", "GET, HEAD");
    } else {
      return HandlerResponse::Unhandled;
    }
    return HandlerResponse::Handled;
  });
  http->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        setError(res, 500, "internal error");
      });

  http->Get("/", [](const httplib::Request&, httplib::Response& res) {
    const std::string_view page = pageHtml();
    res.set_header("Content-Security-Policy", kPageSecurityPolicy);
    res.set_content(page.data(), page.size(), "text/html; charset=utf-8");
  });
  const auto snapshotRoute = [this](auto body) {
    return [this, body](const httplib::Request& req, httplib::Response& res) {
      std::shared_ptr<Rendered> rendered;
      try {
        rendered = current();
      } catch (...) {
        return setError(res, 500, "the snapshot could not be taken");
      }
      body(req, res, *rendered);
    };
  };
  http->Get("/metrics", snapshotRoute([](const httplib::Request& req, httplib::Response& res,
                                         Rendered& rendered) {
              const MetricsFormat format = negotiateFormat(req.get_header_value("Accept"));
              res.set_content(rendered.metrics(format), contentType(format));
            }));
  http->Get("/progress.json",
            snapshotRoute([](const httplib::Request&, httplib::Response& res, Rendered& rendered) {
              res.set_header("Cache-Control", "no-store");
              res.set_content(rendered.json(), "application/json");
            }));
  http->Get("/events",
            [this](const httplib::Request& req, httplib::Response& res) { serveEvents(req, res); });
}

Server::Server(SnapshotSource source, ServerOptions options)
    : state_(std::make_unique<State>(std::move(source), std::move(options))) {}

Server::~Server() { stop(); }

std::string Server::start() {
  State& state = *state_;
  const ServerOptions& options = state.options;
  if (state.http) return "the server is already running";
  std::string error = checkOptions(options);
  if (error.empty()) error = checkAddress(options.address);
  if (!error.empty()) return error;

  auto http = std::make_unique<httplib::Server>();
  // Called on the listener thread once the workers have started.
  http->new_task_queue = [&state] { return new WorkerThreadsFront(*state.workers); };
  http->set_read_timeout(options.readTimeout);
  http->set_write_timeout(options.writeTimeout);
  // One request a connection: a worker serves a connection until it
  // closes, so one kept open between requests would hold a worker while it
  // idles, and a few such clients would hold them all.
  http->set_keep_alive_max_count(1);
  http->set_payload_max_length(kMaxPayload);
  // cpp-httplib's default adds SO_REUSEPORT, with which a second server
  // binds a port in use and shares its connections instead of failing.
  const auto listening = std::make_shared<int>(-1);
  http->set_socket_options([listening](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    *listening = socket;
  });

  const int port = options.port == 0
                       ? http->bind_to_any_port(options.address)
                       : (http->bind_to_port(options.address, options.port) ? options.port : -1);
  if (port <= 0) {
    return "cannot listen on " + options.address + " port " + std::to_string(options.port) +
           " (in use, or not an address of this host)";
  }

  // cpp-httplib listens with a backlog of 5, which a browser's burst of
  // connections overflows; a dropped connection waits a second to retry.
  if (*listening >= 0) listen(*listening, SOMAXCONN);
  {
    std::lock_guard<std::mutex> hold(state.stopMutex);
    state.stopping = false;
    state.listenerDone = false;
  }
  {
    std::lock_guard<std::mutex> hold(state.sourceMutex);
    state.cached.reset();
    state.calledAt.reset();
  }
  state.http = std::move(http);
  state.installRoutes();

  // Every thread starts here, where one the system refuses (a process
  // limit) is an error of start() rather than an exception on the listener
  // thread.  The listener first, so that the workers cannot take the last
  // thread it needs; it waits for them before it serves.
  std::promise<bool> serve;
  try {
    state.listener = std::thread([&state, serving = serve.get_future()]() mutable {
      bool serves = false;
      try {
        serves = serving.get();
      } catch (const std::future_error&) {
        // start() threw before it said: nothing is served, stop() joins.
      }
      if (serves) state.http->listen_after_bind();
      {
        std::lock_guard<std::mutex> hold(state.stopMutex);
        state.listenerDone = true;
      }
      state.stopChanged.notify_all();
    });
  } catch (const std::system_error& refused) {
    state.http.reset();  // closes the bound socket
    return std::string("cannot start a thread: ") + refused.code().message();
  }
  state.workers = std::make_unique<WorkerThreads>(options.workerThreads);
  const int started = state.workers->started();
  if (started == 0) {
    error = "cannot start a thread: " + state.workers->startError();
    serve.set_value(false);
    state.listener.join();
    state.http.reset();
    state.workers.reset();
    return error;
  }
  {
    std::lock_guard<std::mutex> hold(state.stopMutex);
    state.eventStreamLimit = std::min(options.maxEventStreams, started - 1);
  }
  serve.set_value(true);
  state.port = port;
  return {};
}

int Server::port() const { return state_->port; }

std::string Server::url() const {
  if (state_->port == 0) return {};
  const std::string& address = state_->options.address;
  const bool ipv6 = address.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(state_->port) +
         "/";
}

void Server::stop() {
  State& state = *state_;
  if (!state.http) return;
  {
    std::unique_lock<std::mutex> lock(state.stopMutex);
    state.stopping = true;
    state.stopChanged.notify_all();
    // cpp-httplib's stop() does nothing until its loop has begun, so it is
    // repeated until the loop is seen to end.
    while (!state.listenerDone) {
      lock.unlock();
      state.http->stop();
      lock.lock();
      state.stopChanged.wait_for(lock, std::chrono::milliseconds(10),
                                 [&state] { return state.listenerDone; });
    }
  }
  state.listener.join();
  state.http.reset();
  state.workers.reset();
  state.port = 0;
  std::lock_guard<std::mutex> hold(state.sourceMutex);
  state.cached.reset();
}

}  // namespace watch
}  // namespace vorpa
