// SPDX-License-Identifier: MIT
// The report at the end of the job: every phase of the job, as a table
// for people or as JSON for programs, from a snapshot of the demo's feed
// (report/demo_feed.h) and what the run found.

#ifndef VORPA_DEMO_SUMMARY_H_
#define VORPA_DEMO_SUMMARY_H_

#include <cstdio>

#include "job/job_outcome.h"
#include "vorpa/snapshot/described.h"

namespace demo {

// A line for each phase, each nested phase under its parent (treeOrder()),
// then one for the job, no wider than out's terminal (or COLUMNS, or 100
// columns): the last file is shortened and shows its control characters
// as escapes.  "#" is the phase's position in the chain, as in the JSON.
// job: a snapshot of the demo's feed, described by its describer
// (describeSnapshot() will do: the rates of ended phases come from their
// own times).
void printSummaryTable(const vorpa::snapshot::DescribedSnapshot& job, const JobOutcome& outcome,
                       std::FILE* out);
// The JSON that demo/README.md describes, ASCII only, indented.
void printSummaryJson(const vorpa::snapshot::DescribedSnapshot& job, const JobOutcome& outcome,
                      std::FILE* out);

}  // namespace demo

#endif  // VORPA_DEMO_SUMMARY_H_
