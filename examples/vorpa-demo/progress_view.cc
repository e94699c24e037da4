/*
 * Works out how long a phase has run and may still need, and puts a phase row into words.
 * PhaseTimes remembers when it first saw each phase running, so one object has to serve successive
 * snapshots; times count from that first sight, not from the phase's real start.
 */
#include "progress_view.h"

#include <string>

#include "format.h"
#include "phase_plan.h"

namespace demo {

PhaseTimes::PhaseTimes() : start_(std::chrono::steady_clock::now()) {}

double PhaseTimes::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double PhaseTimes::running(const PhaseRow& row) {
  if (row.status != kRunning && firstSeen_.count(row.phase) == 0) return 0.0;
  // emplace leaves an existing entry alone, so the first call fixes the start and later calls read
  // it back.
  const double seen = firstSeen_.emplace(row.phase, now()).first->second;
  return now() - seen;
}

// Returns seconds, or -1 when there is nothing to estimate from. With KiB counts and a rate, 3072
// KiB left at 1.5 MiB/s gives 2 s. Otherwise the elapsed time is extrapolated: a quarter done
// after 10 s gives 10 * 0.75 / 0.25 = 30 s.
double PhaseTimes::left(const PhaseRow& row) {
  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  if (decoded.hasInfo && decoded.info.rate > 0.0 && row.total >= row.processed &&
      std::string(phaseUnit(row.id)) == "KiB") {
    return static_cast<double>(row.total - row.processed) / 1024.0 / decoded.info.rate;
  }
  const double fraction = fractionDone(row.total, row.processed);
  const double elapsed = running(row);
  if (fraction <= 0.0 || elapsed <= 0.0) return -1.0;
  return elapsed * (1.0 - fraction) / fraction;
}

std::string indentedName(const Snapshot& snapshot, const PhaseRow& row) {
  std::string indent;
  // The size limit ends the walk even if parent links form a loop: five phases allow at most ten
  // spaces.
  for (const PhaseRow* parent = snapshot.find(row.parent);
       parent != nullptr && indent.size() < 2 * snapshot.phases.size();
       parent = snapshot.find(parent->parent)) {
    indent += "  ";
  }
  return indent + phaseName(row.id);
}

std::string describePhase(const PhaseRow& row, PhaseTimes& times) {
  std::string line = statusName(row.status);
  const double fraction = fractionDone(row.total, row.processed);
  if (fraction >= 0.0) line += printed(" %3.0f%%", 100.0 * fraction);
  line += printed(" %d/%d %s", row.processed, row.total, phaseUnit(row.id));

  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  if (!decoded.hasInfo) return line;
  const PhaseInfo& info = decoded.info;
  line +=
      printed(", %d files, %.1f MiB, %.1f MiB/s", info.filesDone, info.mibDone, info.rate);
  if (row.status == kRunning) line += ", " + clockTime(times.left(row)) + " left";
  if (info.errors > 0) line += printed(", %d errors", info.errors);
  if (!info.currentPath.empty()) line += ", " + info.currentPath;
  return line;
}

}  // namespace demo
