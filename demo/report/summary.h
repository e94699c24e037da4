// SPDX-License-Identifier: MIT
// The report at the end of the job: every phase of the chain, as a table
// for people or as JSON for programs.

#ifndef VORPA_DEMO_SUMMARY_H_
#define VORPA_DEMO_SUMMARY_H_

#include <cstdio>

#include "job/job_outcome.h"
#include "report/job_view.h"

namespace demo {

// A line for each phase, then one for the job, no wider than out's
// terminal (or COLUMNS, or 100 columns): the last file is shortened and
// shows its control characters as escapes.
void printSummaryTable(const JobView& job, const JobOutcome& outcome, std::FILE* out);
void printSummaryJson(const JobView& job, const JobOutcome& outcome, std::FILE* out);

}  // namespace demo

#endif  // VORPA_DEMO_SUMMARY_H_
