// SPDX-License-Identifier: MIT
#include "view/progress_view.h"

#include <string>

#include "job/phase_plan.h"
#include "job/units.h"
#include "report/format.h"
#include "report/phase_text.h"
#include "report/visible_text.h"

namespace demo {

// Keeps the clock that the views share and turns a phase row into text. Times count from
// construction on a steady clock, so changes to the system time do not disturb them.
PhaseTimes::PhaseTimes() : start_(std::chrono::steady_clock::now()) {}

double PhaseTimes::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double PhaseTimes::running(const PhaseRow& row) {
  if (row.status != kRunning && firstSeen_.count(row.position) == 0) return 0.0;
  // emplace() leaves an existing entry alone, so the first sighting stays the reference, even
  // after the phase ends.
  const double seen = firstSeen_.emplace(row.position, now()).first->second;
  return now() - seen;
}

double PhaseTimes::left(const PhaseRow& row) {
  const DecodedInfo& decoded = row.decoded;
  // The reported rate is used only when it is positive and the counts are consistent; otherwise
  // the estimate falls through to the share done.
  if (decoded.hasInfo && rateUnit(row.id) != nullptr && decoded.info.rate > 0.0 &&
      row.processed >= 0 && row.total >= row.processed) {
    const double countLeft = static_cast<double>(row.total) - static_cast<double>(row.processed);
    return countLeft * rateUnitsPerCount(row.id, decoded.info.unitShift) / decoded.info.rate;
  }
  const double fraction = fractionDone(row.total, row.processed);
  const double elapsed = running(row);
  // Also guards the division below against a zero fraction.
  if (fraction <= 0.0 || elapsed <= 0.0) return -1.0;
  // Assumes steady progress: 30 s for a quarter gives 30 * 0.75 / 0.25 = 90 s left.
  return elapsed * (1.0 - fraction) / fraction;
}

std::string describePhase(const PhaseRow& row, PhaseTimes& times) {
  std::string line = statusName(row.status);
  const double fraction = fractionDone(row.total, row.processed);
  if (fraction >= 0.0) line += printed(" %3.0f%%", 100.0 * fraction);
  line += " " + countText(row.processed) + "/" + countText(row.total) + " " + rowCountUnit(row);

  const DecodedInfo& decoded = row.decoded;
  if (!decoded.hasInfo) return line;
  const PhaseInfo& info = decoded.info;
  line += printed(", %d files, %.1f MiB", info.filesDone, info.mibDone);
  if (const std::string rate = rateText(row); !rate.empty()) line += ", " + rate;
  if (row.status == kRunning) line += ", " + clockTime(times.left(row)) + " left";
  if (info.errors > 0) line += printed(", %d errors", info.errors);
  if (!info.currentPath.empty()) line += ", " + visibleText(info.currentPath);
  return line;
}

}  // namespace demo
