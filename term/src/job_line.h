// SPDX-License-Identifier: MIT
// The line of the job as a whole, for a host whose snapshots carry one
// (vorpa::job): its outcome, how long it ran, and why it failed.

#ifndef VORPA_TERM_SRC_JOB_LINE_H_
#define VORPA_TERM_SRC_JOB_LINE_H_

#include <chrono>
#include <optional>
#include <string>

#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace term {

// Whether the snapshot reports a job: its outcome is not kUnknown.
bool reportsJob(const snapshot::Snapshot& snapshot);

// Whether outcome is one a job ends with: kSucceeded, kFailed or kAborted.
bool isEnd(snapshot::Outcome outcome);

// "job running 1:02", "job succeeded in 1:02", "job failed after 0:03:
// <reason>", "job aborted after 0:03: <reason>": the time left out when
// snapshot::jobSeconds() has none, the reason when it is empty (or the job did not
// fail or abort).  The reason is escaped; in limit columns it takes the
// room the rest leaves, shortened in the middle (shortenMiddle()), and
// goes with its colon when fewer than 10 of its columns fit; then the
// time goes, then the word "job".  The outcome's own word stays to the
// last, so that a failed job never reads as a finished one, and only below
// its width is the line cut.  REQUIRES: reportsJob(snapshot).
std::string jobLine(const snapshot::Snapshot& snapshot, int limit);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_JOB_LINE_H_
