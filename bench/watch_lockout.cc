// SPDX-License-Identifier: MIT
// What a served chain costs the host's working thread while clients scrape
// it without pause: a host with a chain of vorpa-demo's shape
// (watch_chain.h) and a vorpa::watch::Server with its default options, a
// working thread that takes the host's lock to move its running phase,
// then works 20 µs without it, over and over, and clients that each fetch
// /metrics again as soon as an answer ends, half of them as Prometheus
// asks (OpenMetrics, gzip), half as curl does (text, uncompressed).
//
//   vorpa-watch-lockout [--phases N] [--clients N] [--seconds N]
//
// Prints the share of the time the working thread waited for its lock,
// the share the snapshots held it, how many snapshots and scrapes there
// were, and the peak resident memory beside the chain's own.  Exits 1 when
// the server does not start or a scrape failed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "proc_status.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/watch/server.h"
#include "watch_chain.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The host's lock as the snapshot source takes it: the same mutex, with
// each hold's length recorded.  Held by one source call at a time.
class RecordingLock {
 public:
  explicit RecordingLock(std::mutex& mutex) : mutex_(mutex) {}
  void lock() {
    mutex_.lock();
    lockedAt_ = Clock::now();
  }
  void unlock() {
    const Clock::duration held = Clock::now() - lockedAt_;
    {
      std::lock_guard<std::mutex> hold(recordMutex_);
      holds_.push_back(secondsOf(held));
    }
    mutex_.unlock();
  }
  std::vector<double> holds() {
    std::lock_guard<std::mutex> hold(recordMutex_);
    return holds_;
  }

 private:
  std::mutex& mutex_;
  Clock::time_point lockedAt_;
  std::mutex recordMutex_;
  std::vector<double> holds_;
};

struct ClientFigures {
  long scrapes = 0;
  long failed = 0;
  std::size_t largest = 0;  // bytes of the largest answer, headers included
  double seconds = 0;       // in scrapes, summed
};

// One GET of /metrics on a new connection, its answer read to the end and
// dropped as it comes, so that the clients' memory is not counted as the
// server's; bytes is the answer's size, headers included.
bool scrape(int port, bool likePrometheus, std::size_t& bytes) {
  bytes = 0;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request =
      std::string("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
      (likePrometheus ? "Accept: application/openmetrics-text;version=1.0.0,text/plain;q=0.5\r\n"
                        "Accept-Encoding: gzip\r\n"
                      : "") +
      "Connection: close\r\n\r\n";
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  static constexpr std::string_view kOk = "HTTP/1.1 200";
  char buffer[1 << 16];
  ssize_t got = 0;
  while (ok && (got = read(fd, buffer, sizeof buffer)) > 0) {
    if (bytes == 0) {
      ok = static_cast<std::size_t>(got) >= kOk.size() &&
           std::string_view(buffer, kOk.size()) == kOk;
    }
    bytes += static_cast<std::size_t>(got);
  }
  close(fd);
  return ok && got == 0;
}

void runClient(int port, bool likePrometheus, Clock::time_point until, ClientFigures& figures) {
  while (Clock::now() < until) {
    const Clock::time_point began = Clock::now();
    std::size_t bytes = 0;
    const bool ok = scrape(port, likePrometheus, bytes);
    figures.seconds += secondsOf(Clock::now() - began);
    ++figures.scrapes;
    if (!ok) ++figures.failed;
    figures.largest = std::max(figures.largest, bytes);
  }
}

bool parseFlag(const char* text, long low, long high, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int phases = 100'000;
  int clients = 8;
  int seconds = 20;
  for (int i = 1; i < argc; i += 2) {
    const bool ok =
        i + 1 < argc &&
        ((std::strcmp(argv[i], "--phases") == 0 && parseFlag(argv[i + 1], 4, 10'000'000, phases)) ||
         (std::strcmp(argv[i], "--clients") == 0 && parseFlag(argv[i + 1], 0, 1000, clients)) ||
         (std::strcmp(argv[i], "--seconds") == 0 && parseFlag(argv[i + 1], 1, 3600, seconds)));
    if (!ok) {
      std::fprintf(stderr, "usage: %s [--phases N] [--clients N] [--seconds N]\n", argv[0]);
      return 2;
    }
  }

  std::mutex mutex;
  bench::DemoShapedChain chain(phases);
  const long chainKib = bench::statusKib("VmHWM");
  RecordingLock sourceLock(mutex);
  vorpa::watch::ServerOptions options;
  options.labels = {{"job", "vorpa-demo"}};
  vorpa::watch::Server server(
      [&] { return vorpa::snapshot::takeSnapshot(sourceLock, chain.registry()); }, options);
  if (const std::string error = server.start(); !error.empty()) {
    std::fprintf(stderr, "vorpa-watch-lockout: %s\n", error.c_str());
    return 1;
  }

  const Clock::time_point began = Clock::now();
  const Clock::time_point until = began + std::chrono::seconds(seconds);
  std::atomic<bool> working{true};
  Clock::duration waited{};
  long updates = 0;
  std::thread worker([&] {
    while (working.load(std::memory_order_relaxed)) {
      const Clock::time_point asked = Clock::now();
      Clock::time_point got;
      {
        std::lock_guard<std::mutex> hold(mutex);
        got = Clock::now();
        Vp_Phase& moving = chain.moving();
        moving.setNumProcessed(moving.getNumProcessed() % 1'000'000 + 1);
      }
      waited += got - asked;
      ++updates;
      // Work of its own, outside the lock.
      while (Clock::now() - got < std::chrono::microseconds(20)) {
      }
    }
  });
  std::vector<ClientFigures> figures(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(runClient, server.port(), i % 2 == 0, until,
                         std::ref(figures[static_cast<std::size_t>(i)]));
  }
  for (std::thread& thread : threads) thread.join();
  working = false;
  worker.join();
  const double wall = secondsOf(Clock::now() - began);
  server.stop();
  const long peakKib = bench::statusKib("VmHWM");

  ClientFigures all;
  for (const ClientFigures& one : figures) {
    all.scrapes += one.scrapes;
    all.failed += one.failed;
    all.seconds += one.seconds;
    all.largest = std::max(all.largest, one.largest);
  }
  std::vector<double> holds = sourceLock.holds();
  std::sort(holds.begin(), holds.end());
  double held = 0;
  for (double hold : holds) held += hold;
  const auto at = [&](double quantile) {
    return holds.empty()
               ? 0.0
               : holds[static_cast<std::size_t>(quantile * static_cast<double>(holds.size() - 1))];
  };
  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };

  std::printf("phases %d, clients %d, %.1f s\n", phases, clients, wall);
  std::printf("working thread locked out: %.2f%% of the time (%ld updates)\n",
              100 * secondsOf(waited) / wall, updates);
  std::printf(
      "snapshots: %zu, %.2f per second, holding the lock %.2f%% of the time; "
      "hold median %.1f ms, p99 %.1f ms\n",
      holds.size(), static_cast<double>(holds.size()) / wall, 100 * held / wall, at(0.5) * 1e3,
      at(0.99) * 1e3);
  std::printf("scrapes: %ld, %ld failed, %.2f s each on average, largest answer %.1f MB\n",
              all.scrapes, all.failed,
              all.scrapes > 0 ? all.seconds / static_cast<double>(all.scrapes) : 0.0,
              static_cast<double>(all.largest) / 1e6);
  std::printf(
      "peak RSS %.1f MiB, the chain alone %.1f MiB: %.1f MiB more, %.2f x the largest "
      "answer\n",
      mib(peakKib), mib(chainKib), mib(peakKib - chainKib),
      all.largest > 0 ? mib(peakKib - chainKib) * 1024 * 1024 / static_cast<double>(all.largest)
                      : 0.0);
  return all.failed == 0 ? 0 : 1;
}
