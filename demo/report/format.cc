// SPDX-License-Identifier: MIT
#include "report/format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace demo {

std::string clockTime(double seconds) {
  if (!(seconds >= 0.0) || seconds > 359999.0) return "--:--";
  const long whole = std::lround(seconds);
  return printed("%ld:%02ld", whole / 60, whole % 60);
}

std::string progressBar(double fraction, int width) {
  const double bounded = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(std::lround(bounded * width));
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '.') + "]";
}

std::string countText(int count) { return count < 0 ? "-" : std::to_string(count); }

double fractionDone(int total, int processed) {
  if (total < 0 || processed < 0) return -1.0;
  if (total == 0) return 1.0;
  return static_cast<double>(processed) / static_cast<double>(total);
}

std::string printed(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::vector<char> text(static_cast<std::size_t>(std::max(size, 0)) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return std::string(text.data());
}

}  // namespace demo
