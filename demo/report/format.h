// SPDX-License-Identifier: MIT
// Small text helpers shared by the live display, the plain log and the
// summary table.

#ifndef VORPA_DEMO_FORMAT_H_
#define VORPA_DEMO_FORMAT_H_

#include <string>

namespace demo {

// "1:05" for 65 seconds, "--:--" for a negative or unknown time.
std::string clockTime(double seconds);
// "[#####.....]" with `width` cells between the brackets.
std::string progressBar(double fraction, int width);
// A total or processed count as shown: "-" for one never set (negative).
std::string countText(int count);
// Fraction done, or a negative value when the total is not known yet.
double fractionDone(int total, int processed);
// printf into a std::string.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace demo

#endif  // VORPA_DEMO_FORMAT_H_
