// SPDX-License-Identifier: MIT
// What a run of the job found: the entries that failed or were skipped and
// what became of the manifest, for the summary, the exit status and the
// job's outcome.

#ifndef VORPA_DEMO_JOB_OUTCOME_H_
#define VORPA_DEMO_JOB_OUTCOME_H_

#include <string>
#include <vector>

namespace demo {

// An entry of the tree that was not hashed, or not hashed cleanly.
struct EntryNote {
  std::string path;    // relative to the root, as the file system spells it
  std::string reason;  // a failure's cause, or the kind of a skipped entry
};

struct JobOutcome {
  bool aborted = false;
  const char* verify = "content";  // verifyMethod() of the job's settings
  int errors = 0;                  // failing entries, each counted once, and a manifest not written
  std::vector<EntryNote> failures;  // by phase, then in the tree's order
  std::vector<EntryNote> skipped;   // entries that are not regular files
  // True once the manifest's new content replaced the file; false for a
  // run that was aborted first.
  bool manifestWritten = false;
  // Why the manifest was not written (or, written, not synced); "" else.
  std::string manifestError;
  // The manifest's own file was found in the tree and left out of the
  // listing.
  bool manifestInTree = false;
};

// Why a run that was not aborted failed, in a few words that are true of
// it: "3 entries failed" (the errors and failures less the manifest's),
// "manifest not written" or "manifest's directory not synced" (a
// manifestError), joined by "; " when both; "" for a run with no error
// and no failure, the only kind that succeeds.
std::string failureReason(const JobOutcome& outcome);

}  // namespace demo

#endif  // VORPA_DEMO_JOB_OUTCOME_H_
