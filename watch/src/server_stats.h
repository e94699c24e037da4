// SPDX-License-Identifier: MIT
// What the server tells about itself on /metrics, as Prometheus's own
// client handler does: requests by status code, how long they took, and
// how many requests and connections are open now.

#ifndef VORPA_WATCH_SRC_SERVER_STATS_H_
#define VORPA_WATCH_SRC_SERVER_STATS_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "vorpa/watch/exposition.h"

namespace vorpa {
namespace watch {

class ServerStats {
 public:
  // A request answered with status after seconds since its connection
  // was accepted.  Thread-safe.
  void answered(int status, double seconds);

  // A call to the snapshot source that took seconds, returned or thrown.
  // Thread-safe.
  void snapshotTaken(double seconds);

  // Gauges, changed by the server's event loop as requests and
  // connections come and go.
  std::atomic<int> inFlight{0};
  std::atomic<int> connections{0};

  // The families vorpa_watch_requests_total (counter, by code),
  // vorpa_watch_request_duration_seconds (histogram: each bucket counts
  // the requests that took at most its le, as Prometheus reads it),
  // vorpa_watch_snapshot_seconds (summary: the calls to the source, the
  // time the host's lock is held, so that its rate is the share of time
  // the host is locked out), vorpa_watch_requests_in_flight and
  // vorpa_watch_connections_open (gauges), in format, written as
  // renderMetrics() writes its own (appendFamilyHeader(), appendNumber()):
  // the two in seconds with "# UNIT" in OpenMetrics.  No "# EOF".
  // Thread-safe.
  std::string render(MetricsFormat format) const;

 private:
  static constexpr std::array<double, 9> kBuckets = {0.001, 0.005, 0.01, 0.05, 0.1,
                                                     0.25,  0.5,   1.0,  5.0};
  mutable std::mutex mutex_;
  std::map<int, std::uint64_t> byStatus_;
  std::array<std::uint64_t, kBuckets.size()> bucketCounts_{};
  std::uint64_t count_ = 0;
  double sum_ = 0.0;
  std::uint64_t snapshots_ = 0;
  double snapshotSeconds_ = 0.0;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_SERVER_STATS_H_
