// SPDX-License-Identifier: MIT
#include "report/phase_cells.h"

#include "job/phase_plan.h"
#include "report/format.h"

namespace demo {

// Builds the text cells of a phase's row from its id, its decoded information and its chain of
// parents.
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

std::string indentedName(const Snapshot& snapshot, const PhaseRow& row) {
  std::string indent;
  // Walks up the parents, two spaces for each. The size test bounds the walk: with 3 phases it
  // stops at 6 spaces, even if the parent links form a loop.
  for (const PhaseRow* parent = snapshot.at(row.parentPosition);
       parent != nullptr && indent.size() < 2 * snapshot.phases.size();
       parent = snapshot.at(parent->parentPosition)) {
    indent += "  ";
  }
  return indent + phaseName(row.id);
}

}  // namespace demo
