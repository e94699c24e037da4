// SPDX-License-Identifier: MIT
#include "report/phase_text.h"

#include "job/phase_plan.h"
#include "job/units.h"
#include "report/format.h"

namespace demo {

const char* rowCountUnit(const PhaseRow& row) {
  // A row without information has the default shift of 0, which names KiB
  // for the hashing phases, as the JSON's "unit" does.
  return countUnit(row.id, row.decoded.info.unitShift);
}

std::string rateText(const PhaseRow& row) {
  const DecodedInfo& decoded = row.decoded;
  const char* unit = rateUnit(row.id);
  if (!decoded.hasInfo || unit == nullptr) return std::string();
  return printed("%.1f %s", decoded.info.rate, unit);
}

std::string indentedName(const JobView& job, const PhaseRow& row) {
  std::string indent;
  // Bounded by the chain's length, in case parent links ever loop.
  for (const PhaseRow* parent = job.at(row.parentPosition);
       parent != nullptr && indent.size() < 2 * job.phases.size();
       parent = job.at(parent->parentPosition)) {
    indent += "  ";
  }
  return indent + phaseName(row.id);
}

}  // namespace demo
