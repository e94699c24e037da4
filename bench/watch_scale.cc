// SPDX-License-Identifier: MIT
// What watching a long chain costs the host, at 10, 1,000, 10,000 and
// 100,000 phases of vorpa-demo's shape (watch_chain.h): how long a snapshot
// holds the host's lock, how long each format takes to render and how big
// it is, and the peak resident memory once all three are rendered.
//
//   vorpa-watch-scale [--sizes N,N,...]   the table; each size runs in a
//                                         fresh child, so that the peaks of
//                                         the sizes do not mix
//   vorpa-watch-scale --phases N          one row, as the children print it
//
// Exits 1 when a child fails or a rendering does not hold the chain.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "proc_status.h"
#include "vorpa/snapshot/snapshot.h"
#include "watch_chain.h"
#include "watch_render.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Format;
using bench::kFormatNames;
using bench::kFormats;

// A host's lock that remembers how long it was last held.
class TimedLock {
 public:
  void lock() {
    mutex_.lock();
    lockedAt_ = Clock::now();
  }
  void unlock() {
    held_ = Clock::now() - lockedAt_;
    mutex_.unlock();
  }
  double heldSeconds() const { return std::chrono::duration<double>(held_).count(); }

 private:
  std::mutex mutex_;
  Clock::time_point lockedAt_;
  Clock::duration held_{};
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Enough repetitions for a steady median at every size, the largest a few
// seconds.
int repetitions(long budget, int phases) {
  return static_cast<int>(std::clamp(budget / phases, 3L, 1000L));
}

// Measures one size and prints its row's figures on one line:
//   phases lock_median_s lock_max_s (render_s bytes){3} chain_kib peak_kib
int runOne(int phases) {
  bench::DemoShapedChain chain(phases);
  const long chainKib = bench::statusKib("VmHWM");
  const vorpa::snapshot::Describer describer = chain.describer();
  TimedLock lock;

  std::vector<double> held;
  vorpa::snapshot::Snapshot snapshot;
  for (int i = 0, n = repetitions(2'000'000, phases); i < n; ++i) {
    snapshot = vorpa::snapshot::takeSnapshot(lock, chain.registry());
    held.push_back(lock.heldSeconds());
  }
  if (snapshot.phases.size() != static_cast<std::size_t>(phases)) {
    std::fprintf(stderr, "the snapshot holds %zu phases of %d\n", snapshot.phases.size(), phases);
    return 1;
  }

  // Every body stays alive to the end, as the server keeps those of one
  // snapshot.
  std::string bodies[kFormats];
  double seconds[kFormats];
  for (int format = 0; format < kFormats; ++format) {
    std::vector<double> took;
    for (int i = 0, n = repetitions(200'000, phases); i < n; ++i) {
      bodies[format].clear();
      bodies[format].shrink_to_fit();
      const Clock::time_point began = Clock::now();
      bodies[format] = bench::render(snapshot, describer, static_cast<Format>(format));
      took.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    }
    seconds[format] = median(took);
    if (!bench::speaksForChain(bodies[format], snapshot, describer, static_cast<Format>(format))) {
      std::fprintf(stderr, "the %s body misses the last phase\n", kFormatNames[format]);
      return 1;
    }
  }
  const long peakKib = bench::statusKib("VmHWM");

  std::printf("%d %.9f %.9f", phases, median(held), *std::max_element(held.begin(), held.end()));
  for (int format = 0; format < kFormats; ++format) {
    std::printf(" %.9f %zu", seconds[format], bodies[format].size());
  }
  std::printf(" %ld %ld\n", chainKib, peakKib);
  return 0;
}

// Runs this program with --phases size in a child and reads its line.
bool runChild(int phases, std::string& line) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::string count = std::to_string(phases);
  char self[] = "/proc/self/exe";
  char flag[] = "--phases";
  char* argv[] = {self, flag, count.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    line.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Three significant digits or more.
std::string milliseconds(double seconds) {
  char text[32];
  const double ms = seconds * 1e3;
  std::snprintf(text, sizeof text,
                ms < 1     ? "%.3f"
                : ms < 10  ? "%.2f"
                : ms < 100 ? "%.1f"
                           : "%.0f",
                ms);
  return text;
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, bytes < 1e5 ? "%.3f" : "%.1f", bytes / 1e6);
  return text;
}

int runTable(const std::vector<int>& sizes) {
  std::printf(
      "| phases | lock, median (max) | text: render, size | OpenMetrics: render, size | "
      "JSON: render, size | peak RSS (chain alone) | peak over chain / largest body |\n"
      "|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int phases : sizes) {
    std::string line;
    if (!runChild(phases, line)) {
      std::fprintf(stderr, "vorpa-watch-scale: the run at %d phases failed\n", phases);
      return 1;
    }
    int n = 0;
    double lockMedian = 0;
    double lockMax = 0;
    double render[kFormats] = {};
    std::size_t bytes[kFormats] = {};
    long chainKib = 0;
    long peakKib = 0;
    if (std::sscanf(line.c_str(), "%d %lf %lf %lf %zu %lf %zu %lf %zu %ld %ld", &n, &lockMedian,
                    &lockMax, &render[0], &bytes[0], &render[1], &bytes[1], &render[2], &bytes[2],
                    &chainKib, &peakKib) != 11) {
      std::fprintf(stderr, "vorpa-watch-scale: unreadable row: %s\n", line.c_str());
      return 1;
    }
    std::printf("| %d | %s ms (%s) |", n, milliseconds(lockMedian).c_str(),
                milliseconds(lockMax).c_str());
    for (int format = 0; format < kFormats; ++format) {
      std::printf(" %s ms, %s MB |", milliseconds(render[format]).c_str(),
                  megabytes(static_cast<double>(bytes[format])).c_str());
    }
    const double largest = static_cast<double>(*std::max_element(bytes, bytes + kFormats));
    const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
    std::printf(" %.1f MiB (%.1f) | %.2f |\n", mib(peakKib), mib(chainKib),
                mib(peakKib - chainKib) * 1024.0 * 1024.0 / largest);
    std::fflush(stdout);
  }
  return 0;
}

bool parseSizes(const char* text, std::vector<int>& sizes) {
  sizes.clear();
  while (*text != '\0') {
    char* end = nullptr;
    const long size = std::strtol(text, &end, 10);
    if (end == text || size < 4 || size > 10'000'000) return false;
    sizes.push_back(static_cast<int>(size));
    text = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return false;
  }
  return !sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {10, 1000, 10000, 100000};
  if (argc == 3 && std::strcmp(argv[1], "--phases") == 0 && parseSizes(argv[2], sizes) &&
      sizes.size() == 1) {
    return runOne(sizes.front());
  }
  if (argc == 1 ||
      (argc == 3 && std::strcmp(argv[1], "--sizes") == 0 && parseSizes(argv[2], sizes))) {
    return runTable(sizes);
  }
  std::fprintf(stderr, "usage: %s [--sizes N,N,...] | --phases N   (each N at least 4)\n", argv[0]);
  return 2;
}
