// SPDX-License-Identifier: MIT
#include "view/progress_view.h"

#include <cmath>
#include <string>

#include "job/phase_plan.h"
#include "report/format.h"
#include "report/visible_text.h"

namespace demo {
namespace {

constexpr int kMebibyteShift = 20;
constexpr int kKibibyteShift = 10;

// How many of the phase's rate units one unit of its count is: 1 for
// files; for bytes, 1 << unitShift bytes in MiB (a shift of 0 means KiB,
// what the hashing phases counted before they scaled).
double rateUnitsPerCount(int id, int unitShift) {
  if (std::string(countUnit(id, unitShift)) == "files") return 1.0;
  const int shift = unitShift == 0 ? kKibibyteShift : unitShift;
  return std::ldexp(1.0, shift - kMebibyteShift);
}

}  // namespace

PhaseTimes::PhaseTimes() : start_(std::chrono::steady_clock::now()) {}

double PhaseTimes::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double PhaseTimes::running(const PhaseRow& row) {
  if (row.status != kRunning && firstSeen_.count(row.position) == 0) return 0.0;
  const double seen = firstSeen_.emplace(row.position, now()).first->second;
  return now() - seen;
}

double PhaseTimes::left(const PhaseRow& row) {
  const DecodedInfo& decoded = row.decoded;
  if (decoded.hasInfo && rateUnit(row.id) != nullptr && decoded.info.rate > 0.0 &&
      row.processed >= 0 && row.total >= row.processed) {
    const double countLeft = static_cast<double>(row.total) - static_cast<double>(row.processed);
    return countLeft * rateUnitsPerCount(row.id, decoded.info.unitShift) / decoded.info.rate;
  }
  const double fraction = fractionDone(row.total, row.processed);
  const double elapsed = running(row);
  if (fraction <= 0.0 || elapsed <= 0.0) return -1.0;
  return elapsed * (1.0 - fraction) / fraction;
}

const char* rowCountUnit(const PhaseRow& row) {
  const DecodedInfo& decoded = row.decoded;
  return countUnit(row.id, decoded.hasInfo ? decoded.info.unitShift : 0);
}

std::string rateText(const PhaseRow& row) {
  const DecodedInfo& decoded = row.decoded;
  const char* unit = rateUnit(row.id);
  if (!decoded.hasInfo || unit == nullptr) return std::string();
  return printed("%.1f %s", decoded.info.rate, unit);
}

std::string indentedName(const JobView& job, const PhaseRow& row) {
  std::string indent;
  for (const PhaseRow* parent = job.at(row.parentPosition);
       parent != nullptr && indent.size() < 2 * job.phases.size();
       parent = job.at(parent->parentPosition)) {
    indent += "  ";
  }
  return indent + phaseName(row.id);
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
