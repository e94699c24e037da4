// SPDX-License-Identifier: MIT
// The bytes that take a terminal from the frame it shows to the next one:
// the region of the last frame cleared from its top, the new lines drawn,
// all in one text so that it goes out in one write.

#ifndef VORPA_TERM_SRC_LIVE_SCREEN_H_
#define VORPA_TERM_SRC_LIVE_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorpa {
namespace term {

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

class LiveScreen {
 public:
  // Clears the region the last frame took and draws lines in its place,
  // each followed by a newline, so that the cursor ends at the start of
  // the row below them.  width is the terminal's columns now.
  // REQUIRES: each line is printable (no control character) and takes
  // fewer than width columns at the width it was laid out for.
  std::string draw(const std::vector<std::string>& lines, int width);

  // Clears the region, writes text where it began, and draws lines below
  // it: the text stays above the frame for good.  Each newline of text
  // ends a line (one at its end starts no empty line after it), and each
  // line is escaped as visibleText() does; a line wider than the terminal
  // wraps, as it would anywhere else.
  std::string printAbove(std::string_view text, const std::vector<std::string>& lines, int width);

  // For a terminal that no longer shows the last frame below the cursor
  // (the shell wrote there while the process was stopped): the next draw
  // starts where the cursor is and clears nothing above it.
  void startOver();

 private:
  // Back to the region's top and clear from there.  The region's rows are
  // counted at the width now: a terminal that reflows its lines on a
  // resize wraps a line that no longer fits into more rows.
  std::string clearRegion(int width) const;
  std::string linesText(const std::vector<std::string>& lines);

  std::vector<int> drawnColumns_;  // of each line of the last frame
};

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_LIVE_SCREEN_H_
