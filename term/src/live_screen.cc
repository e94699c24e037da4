// SPDX-License-Identifier: MIT
#include "live_screen.h"

#include <algorithm>

#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::textColumns;

using snapshot::visibleText;

std::string LiveScreen::clearRegion(TerminalSize size) {
  const bool resized = resized_;
  resized_ = false;
  if (drawnColumns_.empty()) return std::string();
  if (resized) {
    // To the last row, then a newline for every row: the screen goes into
    // the scrollback as it is.  Then to the top.
    const std::string rows = std::to_string(std::max(1, size.rows));
    return "\x1b[" + rows + "B\r" +
           std::string(static_cast<std::size_t>(std::max(1, size.rows)), '\n') + "\x1b[H";
  }
  const int columns = std::max(1, size.columns);
  long rows = 0;
  for (const int drawn : drawnColumns_) rows += std::max(1, (drawn + columns - 1) / columns);
  // Up over the region, to the line's start, clear to the screen's end.
  return "\x1b[" + std::to_string(rows) + "A\r\x1b[J";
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

std::string LiveScreen::draw(const std::vector<std::string>& lines, TerminalSize size) {
  std::string text = clearRegion(size);
  return text + linesText(lines);
}

std::string LiveScreen::printAbove(std::string_view text, const std::vector<std::string>& lines,
                                   TerminalSize size) {
  std::string out = clearRegion(size);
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

void LiveScreen::resized() { resized_ = true; }

void LiveScreen::startOver() { drawnColumns_.clear(); }

}  // namespace term
}  // namespace vorpa
