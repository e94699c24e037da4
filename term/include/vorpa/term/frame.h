// SPDX-License-Identifier: MIT
// What the view draws for one snapshot, as lines of text: no terminal, no
// clock, no state, so that a frame can be checked at any size.

#ifndef VORPA_TERM_FRAME_H_
#define VORPA_TERM_FRAME_H_

#include <string>
#include <vector>

#include "vorpa/snapshot/described.h"

namespace vorpa {
namespace term {

enum class TerminalKind {
  kLive,   // a terminal that takes escape codes: bars, redrawn in place
  kPlain,  // a log, a pipe or a dumb terminal: lines written once
};

struct FrameSettings {
  TerminalKind kind = TerminalKind::kLive;
  // The terminal's columns.  No line takes more than width - 1 of them, so
  // that none reaches the last column and wraps.  For kPlain, 0 or less
  // means no limit (a log).  Widths below 10 are laid out as best they
  // can and still never exceeded.
  int width = 80;
  // The terminal's rows.  kLive: the frame has at most height - 1 lines
  // (at least one), which leaves the cursor's row below it on the screen.
  // kPlain: not used.
  int height = 24;
  // Seconds on a clock that goes forward (any origin): where the moving
  // block of a phase with no total is.
  double now = 0;
};

// The lines of snapshot's frame, none with a newline or a control
// character, every text in them escaped (visible_text.h).
//
// kLive: the phases as a tree (a child under its parent, indented two
// columns a level, in chain order), one line each: a bar for a phase in
// Stage::kRunning (its name, the bar, its percentage, the count in its
// unit, its rate, the time left and its current text, the last ones left
// out first when the width is short; a phase with no total gets a moving
// block and its count instead); one line with its state for a phase in
// Stage::kEnded or kUnknown, which holds its descendants too unless they
// run.  Phases in Stage::kPending are counted in the last line ("3
// pending").  When the lines do not fit in the height, the ended ones go
// first (the longest ended first), then the running ones from the end,
// and the last line counts them ("... and 12 more running").
//
// kPlain: one line for each running phase, in the same order: its name,
// state, percentage, count, rate, time left and current text, no bar.
std::vector<std::string> frameLines(const snapshot::DescribedSnapshot& snapshot,
                                    const FrameSettings& settings);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_FRAME_H_
