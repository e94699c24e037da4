// SPDX-License-Identifier: MIT
// The words for a phase row that the summary table and the terminal views
// share, so that a phase reads the same in the log, on the terminal and in
// the table at the end.

#ifndef VORPA_DEMO_PHASE_TEXT_H_
#define VORPA_DEMO_PHASE_TEXT_H_

#include <string>

#include "report/job_view.h"

namespace demo {

// The unit of the row's total and processed count, as countUnit() names
// it from what the row published.
const char* rowCountUnit(const PhaseRow& row);

// "128.0 MiB/s" or "52.0 files/s"; empty for a phase that has no rate,
// or no information.
std::string rateText(const PhaseRow& row);

// "hash-file" with two spaces per level of nesting in front.
std::string indentedName(const JobView& job, const PhaseRow& row);

}  // namespace demo

#endif  // VORPA_DEMO_PHASE_TEXT_H_
