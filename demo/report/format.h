// SPDX-License-Identifier: MIT
// Small text helpers of the summary table and the command line's messages.

#ifndef VORPA_DEMO_FORMAT_H_
#define VORPA_DEMO_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace demo {

// A total or processed count as shown, a whole number: "-" for none (one
// never set).
std::string countText(std::optional<double> count);
// count and the noun that agrees with it: "1 file", "2 files"; many is
// the plural when adding an "s" to one does not make it.
std::string counted(std::uintmax_t count, const std::string& one, const std::string& many = {});
// printf into a std::string.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace demo

#endif  // VORPA_DEMO_FORMAT_H_
