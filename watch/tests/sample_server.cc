// SPDX-License-Identifier: MIT
// Serves the sample chain on 127.0.0.1 while a thread keeps its hash phase
// moving, for the page in a browser and the fault tests:
//   vorpa_watch_sample_server [--port N] [--interval-ms N] [--timeout-ms N]
//                             [--max-event-streams N] [--phases N]
//                             [--job running|succeeded|failed|aborted]
//                             [--web-config FILE]
// --interval-ms is the event interval, --timeout-ms the read and write
// timeouts; --max-event-streams 0 makes the page poll; --phases serves a
// chain of N phases (long_chain.h) in place of the sample chain, for loads
// that need big bodies, and keeps its phase 1 moving; --job gives each
// snapshot a job of that outcome, started 75 s before the server and, unless
// running, ended as it started; one that failed or was aborted has
// kJobReason as its reason; --web-config serves TLS and basic auth as that
// web-configuration file says (loadWebConfig()).  Prints the URL on one line, then serves until
// stdin ends or SIGTERM or SIGINT comes.  Once stopped it prints how long
// Server::stop() took on stderr, as "stop: 0.123 s", and exits 0 after a
// clean stop.

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "job_flag.h"
#include "long_chain.h"
#include "sample_chain.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/text_bytes.h"
#include "vorpa/watch/server.h"

namespace {

using vorpa::snapshot::PhaseSnapshot;

const char* phaseName(int position) {
  static const char* const kNames[] = {"scan", "hash", "file", "pending"};
  return position >= 0 && position < 4 ? kNames[position] : "other";
}

const char* statusName(int status) {
  switch (status) {
    case Vp_Phase::kStatus1:
      return "running";
    case Vp_Phase::kStatusPassedOver:
      return "passed over";
    case Vp_Phase::kStatusAborted:
      return "aborted";
    case Vp_Phase::kStatus4:
      return "finished";
    case Vp_Phase::kStatusInitial:
      return "pending";
    default:
      return nullptr;
  }
}

// Markup, so that a page that shows it other than as text shows it wrong.
constexpr char kJobReason[] = "<img src=x onerror=alert(3)> disk \"full\"\n\x1b[31m";

bool parseInt(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 0 || parsed > 1000000) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Keeps the hash phase's processed count going up, its total ahead of it.
class Mover {
 public:
  Mover(std::mutex& mutex, Vp_Phase& phase) : mutex_(mutex), phase_(phase) {}
  ~Mover() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Mover(const Mover&) = delete;
  Mover& operator=(const Mover&) = delete;

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; })) {
      const int processed = phase_.getNumProcessed() + 1;
      if (processed >= phase_.getTotal()) phase_.setTotal(2 * processed);
      phase_.setNumProcessed(processed);
    }
  }

  std::mutex& mutex_;
  Vp_Phase& phase_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread thread_{[this] { run(); }};
};

// Returns when stdin reaches its end or SIGTERM or SIGINT comes.
bool waitForEnd() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) return false;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
  bool ended = false;
  while (!ended) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) ended = true;
    if (fds[0].revents != 0) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) ended = true;
    }
  }
  close(signalFd);
  return ended;
}

// What the command line asks for.
struct Arguments {
  vorpa::watch::ServerOptions options;
  int phases = 0;                   // 0: the sample chain
  const char* webConfig = nullptr;  // none: plain HTTP, anybody
  vorpa::snapshot::JobReport job;
};

// Whether path's web configuration loaded into web; if not, says why, with
// the path and what the file holds escaped.
bool loadedWebConfig(const char* program, const char* path, vorpa::watch::WebConfig& web) {
  const std::string error = vorpa::watch::loadWebConfig(path, web);
  if (!error.empty()) std::cerr << program << ": " << vorpa::snapshot::visibleUtf8(error) << "\n";
  return error.empty();
}

// Sets what a numeric flag names to value.
void setNumber(const std::string& flag, int value, Arguments& arguments) {
  vorpa::watch::ServerOptions& options = arguments.options;
  if (flag == "--port") options.port = value;
  if (flag == "--interval-ms") options.eventInterval = std::chrono::milliseconds(value);
  if (flag == "--max-event-streams") options.maxEventStreams = value;
  if (flag == "--phases") arguments.phases = value;
  if (flag == "--timeout-ms") {
    options.readTimeout = options.writeTimeout = std::chrono::milliseconds(value);
  }
}

// The arguments, or none after printing the usage.
std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  vorpa::snapshot::JobReport& job = arguments.job;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    int value = 0;
    const bool positive = flag == "--interval-ms" || flag == "--timeout-ms" || flag == "--phases";
    const bool isJob = flag == "--job" && i + 1 < argc;
    if (isJob) job.outcome = vorpa::watch::testing::outcomeNamed(argv[i + 1]);
    const bool isWeb = flag == "--web-config" && i + 1 < argc;
    if (isWeb) arguments.webConfig = argv[i + 1];
    const bool ok = isWeb   ? true
                    : isJob ? job.outcome != vorpa::snapshot::Outcome::kUnknown
                            : i + 1 < argc && parseInt(argv[i + 1], value) &&
                                  (flag == "--port" || flag == "--max-event-streams" ||
                                   (positive && value > 0));
    if (!ok) {
      std::cerr << "usage: " << argv[0]
                << " [--port N] [--interval-ms N] [--timeout-ms N] [--max-event-streams N]"
                   " [--phases N] [--job running|succeeded|failed|aborted]"
                   " [--web-config FILE]\n";
      return std::nullopt;
    }
    ++i;
    setNumber(flag, value, arguments);
  }
  return arguments;
}

// A job of that outcome, started 75 s ago, ended now unless it runs.
void timeJob(vorpa::snapshot::JobReport& job) {
  if (job.outcome == vorpa::snapshot::Outcome::kUnknown) return;
  const double now = vorpa::snapshot::unixSeconds(std::chrono::system_clock::now());
  job.startedAt = now - 75;
  if (job.outcome != vorpa::snapshot::Outcome::kRunning) job.finishedAt = now;
  if (job.outcome == vorpa::snapshot::Outcome::kFailed ||
      job.outcome == vorpa::snapshot::Outcome::kAborted) {
    job.reason = kJobReason;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parseArguments(argc, argv);
  if (!arguments) return 2;
  vorpa::watch::ServerOptions& options = arguments->options;
  const int phases = arguments->phases;
  vorpa::snapshot::JobReport& job = arguments->job;
  if (arguments->webConfig != nullptr &&
      !loadedWebConfig(argv[0], arguments->webConfig, options.web)) {
    return 2;
  }

  // Before any thread starts, so that every thread inherits the mask and
  // only signalfd sees these signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex mutex;
  std::optional<vorpa::snapshot::testing::SampleChain> sample;
  std::optional<vorpa::watch::testing::LongChain> chain;
  if (phases > 0) {
    chain.emplace(phases);
  } else {
    sample.emplace();
  }
  Vp_ProgressCallbacks& registry = chain ? chain->registry : sample->registry;
  Vp_Phase& moving = chain ? *chain->moving : *sample->hash;
  options.labels = {{"job", "sample"}};
  options.describer = vorpa::snapshot::testing::sampleDescriber();
  options.exposition.exposeCurrentText = true;
  options.describe = [](const PhaseSnapshot& phase, nlohmann::ordered_json& object) {
    object["name"] = phaseName(phase.position);
    if (const char* name = statusName(phase.status)) object["status_name"] = name;
  };

  timeJob(job);

  int status = 0;
  {
    Mover mover(mutex, moving);
    vorpa::watch::Server server(
        [&] {
          vorpa::snapshot::Snapshot taken = vorpa::snapshot::takeSnapshot(mutex, registry);
          taken.job = job;
          return taken;
        },
        options);
    const std::string error = server.start();
    if (!error.empty()) {
      std::cerr << "vorpa_watch_sample_server: " << error << "\n";
      return 1;
    }
    std::cout << server.url() << std::endl;
    if (!waitForEnd()) status = 1;
    const auto stopping = std::chrono::steady_clock::now();
    server.stop();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - stopping;
    std::fprintf(stderr, "stop: %.3f s\n", took.count());
  }
  return status;
}
