// SPDX-License-Identifier: MIT
// How the tests show a MetricsFormat: GoogleTest would otherwise print a
// parameter or a failed comparison as the enum's bytes.

#ifndef VORPA_WATCH_TESTS_FORMAT_PRINTER_H_
#define VORPA_WATCH_TESTS_FORMAT_PRINTER_H_

#include <ostream>

#include "vorpa/watch/exposition.h"

namespace vorpa {
namespace watch {

// "OpenMetrics" or "Text", which also serve as test names.  In the enum's
// own namespace, where GoogleTest looks for it.
inline void PrintTo(MetricsFormat format, std::ostream* out) {
  *out << (format == MetricsFormat::kOpenMetrics ? "OpenMetrics" : "Text");
}

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TESTS_FORMAT_PRINTER_H_
