// SPDX-License-Identifier: MIT
// The one place where the watch benchmarks render: the server's calls, with
// vorpa-demo's labels, describer and JSON keys, so that a figure is what
// serving the demo's chain costs.

#ifndef VORPA_BENCH_WATCH_RENDER_H_
#define VORPA_BENCH_WATCH_RENDER_H_

#include <string>

#include "report/phase_json.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"

namespace bench {

enum Format { kText, kOpenMetrics, kJson, kFormats };
constexpr const char* kFormatNames[kFormats] = {"text", "OpenMetrics", "JSON"};

// snapshot in format, described first by describer (the demo feed's:
// DemoShapedChain::describer()) as the server describes each snapshot it
// takes, so that the time includes the describer's.
inline std::string render(const vorpa::snapshot::Snapshot& snapshot,
                          const vorpa::snapshot::Describer& describer, Format format) {
  static const vorpa::watch::Labels labels = {{"job", "vorpa-demo"}};
  const vorpa::watch::PhaseDescriber describeInJson = demo::phaseDescriber(describer);
  const vorpa::snapshot::DescribedSnapshot described =
      vorpa::snapshot::describeSnapshot(snapshot, describer);
  switch (format) {
    case kText:
      return vorpa::watch::renderMetrics(described, labels,
                                         vorpa::watch::MetricsFormat::kPrometheusText);
    case kOpenMetrics:
      return vorpa::watch::renderMetrics(described, labels,
                                         vorpa::watch::MetricsFormat::kOpenMetrics);
    default:
      return vorpa::watch::renderJson(described, labels, describeInJson);
  }
}

// Whether body, rendered from snapshot with describer, speaks for its
// whole chain: the metrics count its phases, the JSON holds its last
// phase's file name.
inline bool speaksForChain(const std::string& body, const vorpa::snapshot::Snapshot& snapshot,
                           const vorpa::snapshot::Describer& describer, Format format) {
  if (format == kJson) {
    const std::string file =
        vorpa::snapshot::describePhase(describer, snapshot.phases.back()).currentText;
    return !file.empty() && body.find(file) != std::string::npos;
  }
  return body.find("vorpa_phases{job=\"vorpa-demo\"} " + std::to_string(snapshot.phases.size()) +
                   "\n") != std::string::npos;
}

}  // namespace bench

#endif  // VORPA_BENCH_WATCH_RENDER_H_
