// SPDX-License-Identifier: MIT
#include "server_stats.h"

#include <string_view>

namespace vorpa {
namespace watch {
namespace {

// Keeps running totals of answers and snapshot calls and writes them out as metrics text. The
// totals change under one mutex, which render() holds for its whole text, so a histogram's
// buckets, sum and count agree with each other. The two gauges are atomics outside that lock and
// may be newer than the totals printed beside them.
constexpr MetricFamily kRequests = {"vorpa_watch_requests_total", MetricType::kCounter,
                                    "Requests answered, by status code.", ""};
constexpr MetricFamily kDuration = {"vorpa_watch_request_duration_seconds", MetricType::kHistogram,
                                    "Seconds from accepting a request's connection to its answer.",
                                    "seconds"};
constexpr MetricFamily kSnapshot = {
    "vorpa_watch_snapshot_seconds", MetricType::kSummary,
    "Seconds in calls to the snapshot source, which hold the host's lock.", "seconds"};
constexpr MetricFamily kInFlight = {"vorpa_watch_requests_in_flight", MetricType::kGauge,
                                    "Requests being answered now.", ""};
constexpr MetricFamily kConnections = {"vorpa_watch_connections_open", MetricType::kGauge,
                                       "Client connections open now.", ""};

// One sample line: name, labels ("" for none, else "{...}"), value.
void sample(std::string& out, std::string_view name, std::string_view labels, double value) {
  out += name;
  out += labels;
  out += ' ';
  appendNumber(out, value);
  out += '\n';
}

}  // namespace

void ServerStats::answered(int status, double seconds) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // A status seen for the first time starts from zero, as operator[] creates its entry.
  ++byStatus_[status];
  ++count_;
  sum_ += seconds;
  // Buckets are stored cumulatively, so render() prints them without adding up: 0.03 seconds
  // raises those from 0.05 to 5.0, while 7 seconds raises none and shows only in count_.
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) ++bucketCounts_[i];
  }
}

void ServerStats::snapshotTaken(double seconds) {
  const std::lock_guard<std::mutex> hold(mutex_);
  ++snapshots_;
  snapshotSeconds_ += seconds;
}

std::string ServerStats::render(MetricsFormat format) const {
  std::string out;
  const std::lock_guard<std::mutex> hold(mutex_);
  appendFamilyHeader(out, kRequests, format);
  // The map is ordered, so lines come by ascending status; before the first answer only the header
  // appears.
  for (const auto& [status, count] : byStatus_) {
    sample(out, kRequests.name, "{code=\"" + std::to_string(status) + "\"}",
           static_cast<double>(count));
  }
  appendFamilyHeader(out, kDuration, format);
  const std::string bucket = std::string(kDuration.name) + "_bucket";
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    std::string le = "{le=\"";
    appendNumber(le, kBuckets[i]);
    le += "\"}";
    sample(out, bucket, le, static_cast<double>(bucketCounts_[i]));
  }
  // The +Inf bucket must equal _count, so both print count_.
  sample(out, bucket, "{le=\"+Inf\"}", static_cast<double>(count_));
  sample(out, std::string(kDuration.name) + "_sum", "", sum_);
  sample(out, std::string(kDuration.name) + "_count", "", static_cast<double>(count_));
  appendFamilyHeader(out, kSnapshot, format);
  sample(out, std::string(kSnapshot.name) + "_sum", "", snapshotSeconds_);
  sample(out, std::string(kSnapshot.name) + "_count", "", static_cast<double>(snapshots_));
  appendFamilyHeader(out, kInFlight, format);
  // A scrape normally counts itself here, as its session gives its place back after this text is
  // built.
  sample(out, kInFlight.name, "", inFlight.load());
  appendFamilyHeader(out, kConnections, format);
  sample(out, kConnections.name, "", connections.load());
  return out;
}

}  // namespace watch
}  // namespace vorpa
