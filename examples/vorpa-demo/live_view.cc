/*
 * Draws progress on a terminal as a growing list of ended phases, with the bars of the running
 * ones redrawn below it. show() and close() both go through draw(), which moves up over the bars
 * of the previous frame, clears them, prints phases that have newly ended and then the new bars.
 * barLines_ and ended_ carry the state from one frame to the next, so other output to the same
 * terminal between frames would upset the cursor movement.
 */
#include "live_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "format.h"
#include "phase_plan.h"

namespace demo {
namespace {

constexpr int kNameColumns = 14;
constexpr int kBarCells = 24;
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kClearToEnd = "\x1b[J";

}  // namespace

LiveView::LiveView(std::FILE* out) : out_(out) {
  std::fputs(kHideCursor, out_);
  cursorHidden_ = true;
}

LiveView::~LiveView() {
  if (cursorHidden_) std::fputs(kShowCursor, out_);
}

int LiveView::columns() const {
  winsize size{};
  // The query fails when out_ is not a terminal, and a terminal may report 0 columns; 80 is used
  // for both.
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string LiveView::barLine(const Snapshot& snapshot, const PhaseRow& row, int width) {
  const double fraction = fractionDone(row.total, row.processed);
  std::string line = printed("%-*s ", kNameColumns, indentedName(snapshot, row).c_str());
  if (fraction >= 0.0) {
    line += progressBar(fraction, kBarCells) + printed(" %3.0f%%", 100.0 * fraction);
  } else {
    line += printed("%-*s", kBarCells + 7,
                    printed("%d %s so far", row.processed, phaseUnit(row.id)).c_str());
  }
  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  if (decoded.hasInfo) {
    line += printed(" %7.1f MiB/s  %s left  ", decoded.info.rate,
                    clockTime(times_.left(row)).c_str());
    const int room = width - static_cast<int>(line.size()) - 1;
    line += fitTail(decoded.info.currentPath, room);
  }
  // One column stays free so that the line does not wrap: a wrapped bar would take two rows while
  // barLines_ counts one.
  if (static_cast<int>(line.size()) >= width) line.resize(static_cast<std::size_t>(width - 1));
  return line;
}

void LiveView::draw(const Snapshot& snapshot, bool withBars) {
  // Back to the first bar line, and clear what was drawn from there.
  if (barLines_ > 0) std::fprintf(out_, "\x1b[%dF", barLines_);
  std::fputs(kClearToEnd, out_);
  barLines_ = 0;

  const int width = columns();
  for (const PhaseRow& row : snapshot.phases) {
    const bool ended =
        row.status == kFinished || row.status == Vp_ProgressCallbacks::kStatusAborted;
    // insert() comes last so that only an ended top-level phase enters ended_; its second is false
    // for a phase printed in an earlier frame, which keeps the line from being repeated.
    if (row.parent != nullptr || !ended || !ended_.insert(row.phase).second) continue;
    std::string line = printed("%-*s %-8s", kNameColumns, indentedName(snapshot, row).c_str(),
                               statusName(row.status).c_str());
    const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
    if (decoded.hasInfo) {
      line += printed(" %d files, %.1f MiB, %d errors", decoded.info.filesDone,
                      decoded.info.mibDone, decoded.info.errors);
    } else {
      line += printed(" at %d of %d %s", row.processed, row.total, phaseUnit(row.id));
    }
    if (static_cast<int>(line.size()) >= width) line.resize(static_cast<std::size_t>(width - 1));
    std::fprintf(out_, "%s\n", line.c_str());
  }
  if (withBars) {
    for (const PhaseRow& row : snapshot.activeLine()) {
      if (row.status != kRunning) continue;
      std::fprintf(out_, "%s\n", barLine(snapshot, row, width).c_str());
      ++barLines_;
    }
  }
  std::fflush(out_);
}

void LiveView::show(const Snapshot& snapshot) { draw(snapshot, true); }

void LiveView::close(const Snapshot& snapshot) {
  // Without bars, this clears the last ones and leaves just the lines of ended phases.
  draw(snapshot, false);
  std::fputs(kShowCursor, out_);
  // Keeps the destructor from writing the code again.
  cursorHidden_ = false;
  std::fflush(out_);
}

}  // namespace demo
