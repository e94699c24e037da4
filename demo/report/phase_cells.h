// SPDX-License-Identifier: MIT
// What the summary table writes in a phase's cells beside its numbers: its
// name indented by nesting, the unit of its counts and its rate.

#ifndef VORPA_DEMO_PHASE_CELLS_H_
#define VORPA_DEMO_PHASE_CELLS_H_

#include <string>

#include "report/snapshot.h"

namespace demo {

// The unit of the row's total and processed count.
const char* rowCountUnit(const PhaseRow& row);
// "128.0 MiB/s" or "52.0 files/s"; empty for a phase that has no rate,
// or no information.
std::string rateText(const PhaseRow& row);

// "hash-file" with two spaces per level of nesting in front.
std::string indentedName(const Snapshot& snapshot, const PhaseRow& row);

}  // namespace demo

#endif  // VORPA_DEMO_PHASE_CELLS_H_
