// SPDX-License-Identifier: MIT
#include "job/job_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace demo {
namespace {

// A manifest that was written and synced, after some entries failed.
JobOutcome failedEntries(int count) {
  JobOutcome outcome;
  outcome.manifestWritten = true;
  outcome.errors = count;
  // Entries are named f0, f1 and so on, so failures holds as many notes as errors counts; a count
  // of 0 leaves the list empty.
  for (int i = 0; i < count; ++i) outcome.failures.push_back({"f" + std::to_string(i), "gone"});
  return outcome;
}

// A manifest that failed, after failed entries.
JobOutcome manifestFailed(int entries, bool written) {
  JobOutcome outcome = failedEntries(entries);
  outcome.manifestWritten = written;
  outcome.manifestError = written ? "its directory could not be synced: EIO" : "File too large";
  outcome.failures.push_back({"/out/manifest.json", outcome.manifestError});
  // The manifest's own failure counts as an error too: manifestFailed(2, false) has errors at 3,
  // though the reason expected for it speaks of 2 entries. A reason built from errors alone would
  // be one too high.
  ++outcome.errors;
  return outcome;
}

TEST(FailureReason, SaysWhatFailedInAFewWords) {
  const struct {
    const char* name;
    JobOutcome outcome;
    const char* reason;
  } cases[] = {
      {"clean", failedEntries(0), ""},
      {"one entry", failedEntries(1), "1 entry failed"},
      {"three entries", failedEntries(3), "3 entries failed"},
      {"manifest alone", manifestFailed(0, false), "manifest not written"},
      {"entries and manifest", manifestFailed(2, false), "2 entries failed; manifest not written"},
      {"manifest not synced", manifestFailed(1, true),
       "1 entry failed; manifest's directory not synced"},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which row it was.
    EXPECT_EQ(failureReason(c.outcome), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace demo
