// SPDX-License-Identifier: MIT
#include "server_stats.h"

#include <cstdio>
#include <cstdlib>

namespace vorpa {
namespace watch {
namespace {

// A double as the exposition writes one: shortest form that reads back.
std::string number(double value) {
  char text[32];
  // Tries ever more digits until the text reads back as the same double; 17 always suffice for a
  // finite one. For 0.25, one digit gives "0.2", which differs, and two give "0.25".
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// help is written unescaped, so it must hold no newline or backslash.
void family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

}  // namespace

void ServerStats::answered(int status, double seconds) {
  const std::lock_guard<std::mutex> hold(mutex_);
  ++byStatus_[status];
  ++count_;
  sum_ += seconds;
  // Buckets are cumulative: 0.03 s counts in each one from 0.05 up. A request over 5 s is in none
  // of them, only in count_, which render() writes as the +Inf bucket.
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
  const bool open = format == MetricsFormat::kOpenMetrics;
  std::string out;
  // Held to the end, so that the buckets, sum and count come from the same set of requests.
  const std::lock_guard<std::mutex> hold(mutex_);
  // OpenMetrics names the counter's family without its _total suffix.
  family(out, open ? "vorpa_watch_requests" : "vorpa_watch_requests_total", "counter",
         "Requests answered, by status code.");
  // Samples keep the _total suffix in both formats. The map yields codes in ascending order, and a
  // code never answered has no line.
  for (const auto& [status, count] : byStatus_) {
    out += "vorpa_watch_requests_total{code=\"" + std::to_string(status) + "\"} " +
           std::to_string(count) + "\n";
  }
  family(out, "vorpa_watch_request_duration_seconds", "histogram",
         "Seconds from accepting a request's connection to its answer.");
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    out += "vorpa_watch_request_duration_seconds_bucket{le=\"" + number(kBuckets[i]) + "\"} " +
           std::to_string(bucketCounts_[i]) + "\n";
  }
  out +=
      "vorpa_watch_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(count_) + "\n";
  out += "vorpa_watch_request_duration_seconds_sum " + number(sum_) + "\n";
  out += "vorpa_watch_request_duration_seconds_count " + std::to_string(count_) + "\n";
  family(out, "vorpa_watch_snapshot_seconds", "summary",
         "Seconds in calls to the snapshot source, which hold the host's lock.");
  out += "vorpa_watch_snapshot_seconds_sum " + number(snapshotSeconds_) + "\n";
  out += "vorpa_watch_snapshot_seconds_count " + std::to_string(snapshots_) + "\n";
  family(out, "vorpa_watch_requests_in_flight", "gauge", "Requests being answered now.");
  // The gauges are atomics outside the mutex and may be a moment newer than the counts above. A
  // /metrics request counts itself here, having taken its place before its body is built.
  out += "vorpa_watch_requests_in_flight " + std::to_string(inFlight.load()) + "\n";
  family(out, "vorpa_watch_connections_open", "gauge", "Client connections open now.");
  out += "vorpa_watch_connections_open " + std::to_string(connections.load()) + "\n";
  return out;
}

}  // namespace watch
}  // namespace vorpa
