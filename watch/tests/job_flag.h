// SPDX-License-Identifier: MIT
// The --job flag of the test programs: an outcome by its name.

#ifndef VORPA_WATCH_TESTS_JOB_FLAG_H_
#define VORPA_WATCH_TESTS_JOB_FLAG_H_

#include <string_view>

#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace watch {
namespace testing {

// The outcome that outcomeName() calls text, or Outcome::kUnknown for any
// other text ("unknown" included: a flag names a job that has an outcome).
inline snapshot::Outcome outcomeNamed(std::string_view text) {
  using snapshot::Outcome;
  for (const Outcome known :
       {Outcome::kRunning, Outcome::kSucceeded, Outcome::kFailed, Outcome::kAborted}) {
    if (text == snapshot::outcomeName(known)) return known;
  }
  return Outcome::kUnknown;
}

}  // namespace testing
}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TESTS_JOB_FLAG_H_
