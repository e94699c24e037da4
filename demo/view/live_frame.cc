// SPDX-License-Identifier: MIT
#include "view/live_frame.h"

#include "job/phase_plan.h"
#include "report/format.h"
#include "report/phase_text.h"
#include "report/visible_text.h"
#include "view/line_layout.h"

namespace demo {
namespace {

// Builds each frame as one string of text and escape codes. next() goes back over the old bars,
// appends lines for newly ended top-level phases, then draws the bars again below them, so the
// ended lines stay on screen. barLines_ and ended_ carry over between calls, so frames have to be
// written in the order they were made.
constexpr int kNameColumns = 14;
constexpr const char* kClearToEnd = "\x1b[J";

}  // namespace

std::string LiveFrames::barLine(const JobView& job, const PhaseRow& row, int width) {
  BarLineFields fields;
  fields.label = indentedName(job, row);
  fields.fraction = fractionDone(row.total, row.processed);
  fields.countSoFar = countText(row.processed) + " " + rowCountUnit(row) + " so far";
  const DecodedInfo& decoded = row.decoded;
  if (decoded.hasInfo) {
    if (const std::string rate = rateText(row); !rate.empty()) {
      fields.rate = printed("%12s", rate.c_str());
    }
    fields.timeLeft = printed("%5s left", clockTime(times_.left(row)).c_str());
    fields.path = decoded.info.currentPath;
  }
  return layoutBarLine(fields, width);
}

void LiveFrames::startOver() {
  barLines_ = 0;
  ended_.clear();
}

std::string LiveFrames::next(const JobView& job, bool withBars, int width) {
  std::string frame;
  // Back to the first bar line, and clear what was drawn from there.
  if (barLines_ > 0) frame += printed("\x1b[%dF", barLines_);
  frame += kClearToEnd;
  barLines_ = 0;

  for (const PhaseRow& row : job.phases) {
    const bool ended =
        row.status == kFinished || row.status == Vp_ProgressCallbacks::kStatusAborted;
    // The insert comes last on purpose: tested earlier, it would record a phase that is still
    // running, and its final line would never appear.
    if (row.parentPosition >= 0 || !ended || !ended_.insert(row.position).second) continue;
    std::string line = printed("%-*s %-8s", kNameColumns, indentedName(job, row).c_str(),
                               statusName(row.status).c_str());
    const DecodedInfo& decoded = row.decoded;
    if (decoded.hasInfo) {
      line += printed(" %d files, %.1f MiB, %d errors", decoded.info.filesDone,
                      decoded.info.mibDone, decoded.info.errors);
    } else {
      line += " at " + countText(row.processed) + " of " + countText(row.total) + " " +
              rowCountUnit(row);
    }
    frame += cutToColumns(line, width - 1) + "\n";
  }
  if (withBars) {
    for (const PhaseRow& row : job.activeLine()) {
      if (row.status != kRunning) continue;
      frame += barLine(job, row, width) + "\n";
      // Only bars are counted, not ended lines: after two bars the next frame moves up exactly two
      // lines.
      ++barLines_;
    }
  }
  return frame;
}

}  // namespace demo
