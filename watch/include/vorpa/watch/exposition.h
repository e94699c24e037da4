// A snapshot as Prometheus metrics, in the text exposition format 0.0.4 or
// in OpenMetrics 1.0.0.
//
// Every phase's samples carry its labels position (in the chain, from 0),
// id (public id) and parent (its parent's position, empty for none), after
// the host's constant labels:
//   vorpa_phases                     the number of phases in the chain
//   vorpa_phase_expected             total, no sample while never set (-1)
//   vorpa_phase_processed            processed count, no sample while never set
//   vorpa_phase_status               public status
//   vorpa_phase_active               1 for the active phase, else 0
//   vorpa_phase_int{index}           each int field
//   vorpa_phase_double{index}        each double field
//   vorpa_phase_text_info{index,value}  1 for each text field (info)
// All are gauges but the last, an info metric.

#ifndef VORPA_WATCH_EXPOSITION_H_
#define VORPA_WATCH_EXPOSITION_H_

#include <string>
#include <string_view>

#include "vorpa/watch/labels.h"
#include "vorpa/watch/snapshot.h"

namespace vorpa {
namespace watch {

enum class MetricsFormat {
  kPrometheusText,  // text exposition format 0.0.4
  kOpenMetrics,     // OpenMetrics 1.0.0
};

// The format a scraper's Accept header asks for: OpenMetrics when it names
// application/openmetrics-text with a q above 0 and above that of every
// text/plain, text/* or */* it names; the text format otherwise, an empty
// or unreadable header included.  An OpenMetrics range counts only with no
// version, a version 1 or 1.x, or 0.0.1 (which Prometheus also sends); a
// range whose q is not a number from 0 to 1 counts for nothing.  Media
// types and parameter names are compared without regard to case.
MetricsFormat negotiateFormat(std::string_view accept);

// The Content-Type of format, "text/plain; version=0.0.4; charset=utf-8" or
// "application/openmetrics-text; version=1.0.0; charset=utf-8".
const char* contentType(MetricsFormat format);

// The exposition of snapshot.  Label values are valid UTF-8 (U+FFFD for
// each bad byte) with backslash, double quote and newline escaped; an
// OpenMetrics exposition ends with "# EOF".
// REQUIRES: checkLabels(labels) is empty.
std::string renderMetrics(const Snapshot& snapshot, const Labels& labels, MetricsFormat format);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_EXPOSITION_H_
