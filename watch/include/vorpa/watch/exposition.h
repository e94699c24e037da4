// SPDX-License-Identifier: MIT
// A described snapshot as Prometheus metrics, in the text exposition
// format 0.0.4 or in OpenMetrics 1.0.0.
//
// Every phase's samples carry, after the host's constant labels, phase (its
// identity, DescribedPhase::identity) and parent (its parent's identity,
// empty for none).  The families, gauges unless said:
//   vorpa_phases                          the number of phases in the chain
//   vorpa_watch_phases_omitted            phases that got no samples (the cap)
//   vorpa_job_state{vorpa_job_state}      the job's outcome, a stateset as
//                                         vorpa_phase_state is, its states
//                                         running, succeeded, failed and
//                                         aborted
//   vorpa_job_started_timestamp_seconds   the host's times of the job
//   vorpa_job_finished_timestamp_seconds  (JobReport), no sample while not
//                                         known or not finite
//   vorpa_phase_expected_<unit>           total << shift, by the phase's
//   vorpa_phase_processed_<unit>          count unit, so that no sum adds
//                                         files to bytes; no sample for a
//                                         count never set (-1) or a phase
//                                         whose unit is not known
//   vorpa_phase_state{vorpa_phase_state}  a stateset in OpenMetrics: one
//                                         sample per state, 1 for the
//                                         phase's; the label has the
//                                         family's name in both formats
//   vorpa_phase_active                    1 for the active phase, else 0
//   vorpa_phase_started_timestamp_seconds   as the watch first saw them;
//   vorpa_phase_finished_timestamp_seconds  no sample while not seen
//   each field's own metric (PhaseDescription::fields)
//   vorpa_phase_text_info{value}          an info metric, for the active
//                                         phase's current text, only when
//                                         asked for
// The job's families, which carry the constant labels only, are left out
// for a snapshot whose job is Outcome::kUnknown (a source that knows no
// job); its reason is no label, as any text of the host's would make a new
// series.
// OpenMetrics gives "# UNIT" for the families in bytes or seconds (and the
// other base units) and for each field that names a unit.  Label values and
// HELP texts are visibleUtf8() of the host's bytes, then escaped as the
// format asks: no control character but an escaped newline ever reaches a
// scrape.

#ifndef VORPA_WATCH_EXPOSITION_H_
#define VORPA_WATCH_EXPOSITION_H_

#include <string>
#include <string_view>

#include "vorpa/snapshot/described.h"
#include "vorpa/watch/labels.h"

namespace vorpa {
namespace watch {

enum class MetricsFormat {
  kPrometheusText,  // text exposition format 0.0.4
  kOpenMetrics,     // OpenMetrics 1.0.0
};

// The Content-Type of format, "text/plain; version=0.0.4; charset=utf-8" or
// "application/openmetrics-text; version=1.0.0; charset=utf-8".
const char* contentType(MetricsFormat format);

struct ExpositionOptions {
  // Whether vorpa_phase_text_info shows the active phase's current text.
  // Off by default: a text in a label makes a new series each time it
  // changes, and file names may be nobody else's business.
  bool exposeCurrentText = false;
  // At most this many phases get samples (0 or less: none): the top-level
  // ones, the running ones and the active one first, then the others, each
  // group in chain order.  The samples stay in chain order.
  int maxPhases = 1000;
};

// The line that ends an OpenMetrics exposition, and nothing else does.
constexpr const char* kOpenMetricsEnd = "# EOF\n";

// The families of described's exposition, without kOpenMetricsEnd: for a
// caller that writes more families after them (a server's own metrics)
// and then ends the body itself.
// REQUIRES: checkLabels(labels) is empty.
std::string renderMetricFamilies(const snapshot::DescribedSnapshot& described, const Labels& labels,
                                 MetricsFormat format, const ExpositionOptions& options = {});

// renderMetricFamilies() of what TrackedSnapshot::described() gives of
// the phases of tracked (PhaseTracker::follow()): each phase the
// exposition shows described again, the others not at all, so that a long
// chain costs at most options.maxPhases descriptions.  Throws what
// describer throws.  REQUIRES: checkLabels(labels) is empty; as
// TrackedSnapshot::described().
std::string renderMetricFamilies(const snapshot::TrackedSnapshot& tracked,
                                 const snapshot::Describer& describer, const Labels& labels,
                                 MetricsFormat format, const ExpositionOptions& options = {});

// The whole exposition of described: renderMetricFamilies(), then
// kOpenMetricsEnd in OpenMetrics.
// REQUIRES: checkLabels(labels) is empty.
std::string renderMetrics(const snapshot::DescribedSnapshot& described, const Labels& labels,
                          MetricsFormat format, const ExpositionOptions& options = {});

// The writer's parts for metrics of the watch's own beyond a snapshot's
// (the server's requests), so that one writer knows each format.

// The type a family's "# TYPE" line gives it.
enum class MetricType { kGauge, kCounter, kHistogram, kSummary, kStateset, kInfo };

// What the lines before a family's samples say of it.
struct MetricFamily {
  // The name its samples start with: a counter's ends in "_total", an
  // info's in "_info".
  std::string_view name;
  MetricType type = MetricType::kGauge;
  // Bytes of anyone's, a host's included: written as visibleUtf8() shows
  // them, with backslash and newline escaped (and in OpenMetrics the
  // double quote).
  std::string_view help;
  // OpenMetrics' "# UNIT" ("seconds", "bytes"); empty for none.
  std::string_view unit;
};

// Appends family's "# HELP" and "# TYPE" lines in format, and in
// OpenMetrics its "# UNIT" line when it has a unit.  OpenMetrics names a
// counter's family without "_total" and an info's without "_info"; the
// text format, which has neither stateset nor info, gives their samples
// the type gauge.  REQUIRES: name is a metric name with the suffix its
// type asks; a unit is what the family's name ends in, after "_".
void appendFamilyHeader(std::string& out, const MetricFamily& family, MetricsFormat format);

// Appends value as a sample's value, the same in both formats: "NaN",
// "+Inf" or "-Inf"; a whole number up to 2^53 as its digits ("10",
// "1000000", never "1e+01"), which a reader takes in at a glance; any other
// value in the shortest form that reads back as the same double.
void appendNumber(std::string& out, double value);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_EXPOSITION_H_
