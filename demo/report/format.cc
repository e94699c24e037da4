// SPDX-License-Identifier: MIT
#include "report/format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace demo {

// Turns counts and printf arguments into strings; printed() measures its text in one pass and
// writes it in a second.
std::string countText(std::optional<double> count) {
  return count ? printed("%.0f", *count) : std::string("-");
}

std::string counted(std::uintmax_t count, const std::string& one, const std::string& many) {
  // 0 takes the plural too. The conditional yields a temporary string, which the const reference
  // keeps alive until the return.
  const std::string& noun = count == 1 ? one : many.empty() ? one + "s" : many;
  return std::to_string(count) + " " + noun;
}

std::string printed(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first vsnprintf uses arguments up, so the second pass needs a copy taken before it.
  va_copy(again, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // One more than the length, for the terminating null: "1 file" takes 7. A negative size,
  // vsnprintf's error, counts as 0.
  std::vector<char> text(static_cast<std::size_t>(std::max(size, 0)) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return std::string(text.data());
}

}  // namespace demo
