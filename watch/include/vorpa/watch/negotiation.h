// SPDX-License-Identifier: MIT
// Which of the two metrics formats a scraper gets, from its Accept header:
// the server's choice, which a host that serves renderMetrics() itself
// makes the same way.

#ifndef VORPA_WATCH_NEGOTIATION_H_
#define VORPA_WATCH_NEGOTIATION_H_

#include <string_view>

#include "vorpa/watch/exposition.h"

namespace vorpa {
namespace watch {

// The format a scraper's Accept header asks for: OpenMetrics when it names
// application/openmetrics-text with a q above 0 and above that of every
// text/plain, text/* or */* it names; the text format otherwise, an empty
// or unreadable header included.  An OpenMetrics range counts only with no
// version, a version 1 or 1.x, or 0.0.1 (which Prometheus also sends); a
// range whose q is not a number from 0 to 1 counts for nothing.  Media
// types and parameter names are compared without regard to case.
MetricsFormat negotiateFormat(std::string_view accept);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_NEGOTIATION_H_
