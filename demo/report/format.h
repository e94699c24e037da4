// SPDX-License-Identifier: MIT
// Small text helpers of the summary table and the command line's messages.

#ifndef VORPA_DEMO_FORMAT_H_
#define VORPA_DEMO_FORMAT_H_

#include <string>

namespace demo {

// A total or processed count as shown: "-" for one never set (negative).
std::string countText(int count);
// printf into a std::string.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace demo

#endif  // VORPA_DEMO_FORMAT_H_
