// SPDX-License-Identifier: MIT
#include "live_screen.h"

#include <algorithm>

#include "vorpa/term/visible_text.h"

namespace vorpa {
namespace term {

std::string LiveScreen::clearRegion(int width) const {
  if (drawnColumns_.empty()) return std::string();
  const int columns = std::max(1, width);
  long rows = 0;
  for (const int drawn : drawnColumns_) rows += std::max(1, (drawn + columns - 1) / columns);
  // To the line's start, up over the region, clear to the screen's end.
  return "\r\x1b[" + std::to_string(rows) + "A\x1b[J";
}

std::string LiveScreen::linesText(const std::vector<std::string>& lines) {
  std::string text;
  drawnColumns_.clear();
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
    drawnColumns_.push_back(textColumns(line));
  }
  return text;
}

std::string LiveScreen::draw(const std::vector<std::string>& lines, int width) {
  std::string text = clearRegion(width);
  return text + linesText(lines);
}

std::string LiveScreen::printAbove(std::string_view text, const std::vector<std::string>& lines,
                                   int width) {
  std::string out = clearRegion(width);
  // A newline at the end ends the last line; it starts no empty one.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  while (true) {
    const std::size_t end = text.find('\n');
    out += visibleText(text.substr(0, end));
    out += '\n';
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out + linesText(lines);
}

void LiveScreen::startOver() { drawnColumns_.clear(); }

}  // namespace term
}  // namespace vorpa
