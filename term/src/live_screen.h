// SPDX-License-Identifier: MIT
// The bytes that take a terminal from the frame it shows to the next one:
// the region of the last frame cleared from its top, the new lines drawn,
// all in one text so that it goes out in one write.

#ifndef VORPA_TERM_SRC_LIVE_SCREEN_H_
#define VORPA_TERM_SRC_LIVE_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

#include "vorpa/term/terminal.h"

namespace vorpa {
namespace term {

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

class LiveScreen {
 public:
  // Clears the region the last frame took and draws lines in its place,
  // each followed by a newline, so that the cursor ends at the start of
  // the row below them.  size is the terminal's now.
  // REQUIRES: each line is printable (no control character) and takes
  // fewer than size.columns columns.
  std::string draw(const std::vector<std::string>& lines, TerminalSize size);

  // Clears the region, writes text where it began, and draws lines below
  // it: the text stays above the frame for good.  Each newline of text
  // ends a line (one at its end starts no empty line after it), and each
  // line is escaped as visibleText() does; a line wider than the terminal
  // wraps, as it would anywhere else.
  std::string printAbove(std::string_view text, const std::vector<std::string>& lines,
                         TerminalSize size);

  // The terminal was resized since the last frame.  A terminal that
  // reflows its lines does so when the window changes, and tells the
  // program the new size a little later: a frame drawn in between was
  // cleared at the old width, and what is left of the one before it is
  // not known.  So the next draw does not count rows: it scrolls every
  // row of the screen into the scrollback, whatever it holds, and draws
  // from the screen's top, leaving nothing stale in sight.
  void resized();

  // For a terminal that no longer shows the last frame below the cursor
  // (the shell wrote there while the process was stopped): the next draw
  // starts where the cursor is and clears nothing above it.
  void startOver();

 private:
  // Back to the region's top and clear from there.  The region's rows are
  // counted at the width now: a terminal that reflows its lines on a
  // resize wraps a line that no longer fits into more rows.
  std::string clearRegion(TerminalSize size);
  std::string linesText(const std::vector<std::string>& lines);

  std::vector<int> drawnColumns_;  // of each line of the last frame
  bool resized_ = false;
};

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_LIVE_SCREEN_H_
