// SPDX-License-Identifier: MIT
#include "job/job_outcome.h"

#include <algorithm>

namespace demo {

std::string failureReason(const JobOutcome& outcome) {
  const bool manifestFailed = !outcome.manifestError.empty();
  // A manifest not written or not synced is one of the errors, and one of
  // the failures.
  const int manifest = manifestFailed ? 1 : 0;
  const int entries =
      std::max(outcome.errors - manifest, static_cast<int>(outcome.failures.size()) - manifest);
  std::string reason;
  if (entries > 0) {
    reason = std::to_string(entries) + (entries == 1 ? " entry failed" : " entries failed");
  }
  if (manifestFailed) {
    if (!reason.empty()) reason += "; ";
    reason += outcome.manifestWritten ? "manifest's directory not synced" : "manifest not written";
  }
  return reason;
}

}  // namespace demo
