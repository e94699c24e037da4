// SPDX-License-Identifier: MIT
// Prints renderMetrics() of the sample chain, as sampleDescriber() says
// and as a tracker sees it in one snapshot taken at 1700000000.5 s, with
// the current text shown: vorpa_watch_print_sample [text|openmetrics]
// [--label name=value ...] [--job running|succeeded|failed|aborted]
// [--server-stats].  Without --label the host's constant labels are job
// and instance, the job's value hostile.  With --job the snapshot carries
// that outcome, a hostile reason, a start at 1700000000.25 s and, unless
// running, an end at 1700000000.5 s.  With --server-stats the server's own
// families follow, as a server writes them after the chain's: requests
// answered 200 after 0.005 s (on a bucket's bound) and 10 s, 404 after
// 0.25 s, one call to the source of 10 s, 1 request in flight and 2
// connections open.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "job_flag.h"
#include "sample_chain.h"
#include "server_stats.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/labels.h"

namespace {

int usage() {
  std::fputs(
      "usage: vorpa_watch_print_sample [text|openmetrics] [--label name=value ...]\n"
      "                                [--job running|succeeded|failed|aborted]\n"
      "                                [--server-stats]\n",
      stderr);
  return 2;
}

// The server's own families after the chain's, as a server writes them:
// before the "# EOF" that ends OpenMetrics.
void appendServerStats(std::string& exposition, vorpa::watch::MetricsFormat format) {
  vorpa::watch::ServerStats stats;
  stats.answered(200, 0.005);
  stats.answered(200, 10.0);
  stats.answered(404, 0.25);
  stats.snapshotTaken(10.0);
  stats.inFlight = 1;
  stats.connections = 2;
  constexpr std::string_view kEof = "# EOF\n";
  const bool open = format == vorpa::watch::MetricsFormat::kOpenMetrics;
  if (open) exposition.resize(exposition.size() - kEof.size());
  exposition += stats.render(format);
  if (open) exposition += kEof;
}

}  // namespace

int main(int argc, char** argv) {
  using vorpa::watch::MetricsFormat;
  MetricsFormat format = MetricsFormat::kPrometheusText;
  vorpa::watch::Labels labels;
  bool labelsGiven = false;
  vorpa::snapshot::JobReport job;
  bool serverStats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "text") {
      format = MetricsFormat::kPrometheusText;
    } else if (argument == "openmetrics") {
      format = MetricsFormat::kOpenMetrics;
    } else if (argument == "--label" && i + 1 < argc) {
      const std::string pair = argv[++i];
      const std::size_t equals = pair.find('=');
      if (equals == std::string::npos) return usage();
      labels.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
      labelsGiven = true;
    } else if (argument == "--job" && i + 1 < argc) {
      using vorpa::snapshot::Outcome;
      job.outcome = vorpa::watch::testing::outcomeNamed(argv[++i]);
      if (job.outcome == Outcome::kUnknown) return usage();
      job.reason = "label\"} 1\nvorpa_injected{x=\"";
      job.startedAt = 1700000000.25;
      if (job.outcome != Outcome::kRunning) job.finishedAt = 1700000000.5;
    } else if (argument == "--server-stats") {
      serverStats = true;
    } else {
      return usage();
    }
  }
  if (!labelsGiven) labels = {{"job", "job\"\\\n<x>"}, {"instance", "host:9100"}};
  const std::string wrong = vorpa::watch::checkLabels(labels);
  if (!wrong.empty()) {
    std::fprintf(stderr, "vorpa_watch_print_sample: %s\n", wrong.c_str());
    return 2;
  }

  vorpa::snapshot::testing::SampleChain sample;
  vorpa::snapshot::Snapshot snapshot = vorpa::snapshot::takeSnapshot(sample.registry);
  snapshot.takenAt =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000500));
  snapshot.job = job;
  vorpa::snapshot::PhaseTracker tracker;
  vorpa::watch::ExpositionOptions options;
  options.exposeCurrentText = true;
  std::string exposition = vorpa::watch::renderMetrics(
      tracker.track(std::move(snapshot), vorpa::snapshot::testing::sampleDescriber()), labels,
      format, options);
  if (serverStats) appendServerStats(exposition, format);
  return std::fwrite(exposition.data(), 1, exposition.size(), stdout) == exposition.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
