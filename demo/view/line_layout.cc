// SPDX-License-Identifier: MIT
#include "view/line_layout.h"

#include <algorithm>

#include "report/format.h"
#include "report/visible_text.h"

namespace demo {
namespace {

constexpr int kLabelColumns = 13;  // "  verify-file"
constexpr int kMinBarCells = 6;
constexpr int kMaxBarCells = 24;
constexpr int kMinPathColumns = 10;
constexpr const char* kGap = "  ";
constexpr int kGapColumns = 2;

// The bar and the percentage, or the count so far in their place.
std::string progressPart(const BarLineFields& fields, int width) {
  const int cells = std::clamp(width / 6, kMinBarCells, kMaxBarCells);
  if (fields.fraction >= 0.0) {
    return progressBar(fields.fraction, cells) + printed(" %3.0f%%", 100.0 * fields.fraction);
  }
  // As wide as "[", the cells, "]" and " 100%", or as the count needs.
  const int countColumns = textColumns(fields.countSoFar);
  const int slot = std::max(cells + 7, countColumns);
  return fields.countSoFar + std::string(static_cast<std::size_t>(slot - countColumns), ' ');
}

}  // namespace

std::string layoutBarLine(const BarLineFields& fields, int width) {
  const int limit = width - 1;
  std::string line =
      printed("%-*s ", kLabelColumns, fields.label.c_str()) + progressPart(fields, width);
  int used = textColumns(line);
  // The time left is kept before the rate, and the rate before the path,
  // but the rate comes first on the line.
  const auto fits = [&](const std::string& part, int columns) {
    return !part.empty() && used + columns + kGapColumns + textColumns(part) <= limit;
  };
  const bool showTimeLeft = fits(fields.timeLeft, 0);
  const int timeLeftColumns = showTimeLeft ? kGapColumns + textColumns(fields.timeLeft) : 0;
  const bool showRate =
      (showTimeLeft || fields.timeLeft.empty()) && fits(fields.rate, timeLeftColumns);
  if (showRate) line += kGap + fields.rate;
  if (showTimeLeft) line += kGap + fields.timeLeft;
  used = textColumns(line);
  const bool keptBefore =
      (showRate || fields.rate.empty()) && (showTimeLeft || fields.timeLeft.empty());
  const int room = limit - used - kGapColumns;
  if (keptBefore && !fields.path.empty() &&
      room >= std::min(kMinPathColumns, visibleColumns(fields.path))) {
    line += kGap + shortenMiddle(fields.path, room);
  }
  return cutToColumns(line, limit);
}

}  // namespace demo
