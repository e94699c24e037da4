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
// kLive, for a snapshot that reports a job (snapshot.job.outcome is not
// Outcome::kUnknown, as with vorpa::Job's feed): first, one line for the
// job as a whole, above its phases, where a reader looks first and where
// it stays while phases come and go below: "job running 1:02", "job
// succeeded in 1:02", "job failed after 0:03: <reason>", "job aborted
// after 0:03: <reason>".  The time runs from job.startedAt to
// job.finishedAt, or to snapshot.takenAt while the job runs, and is left
// out when either is not known (or the end comes before the start); the
// reason, shown for a failed or aborted job only, is left out when empty.
// No colour tells the outcomes apart, so their words do: a job that
// failed or was aborted never reads as one that succeeded, and its word
// is the last part of the line to go when the width is short (the
// reason is shortened in the middle, then goes, then the time, then
// "job"; only below the word's width is the line cut).  The line takes
// one of the height's rows and is the last to go: with a single row, it
// is the whole frame.  A snapshot with no job has no such line, and its
// frame is as follows.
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
// No line for the job: a log gets that once, when the job ends (the
// view's own plain lines do that).
std::vector<std::string> frameLines(const snapshot::DescribedSnapshot& snapshot,
                                    const FrameSettings& settings);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_FRAME_H_
