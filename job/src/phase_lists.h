// SPDX-License-Identifier: MIT
// What a job's phase holds in the library's lists, written here and read
// back here, so that the registry and the feed's describer agree:
//   ints:    -1, total, processed (the library's reset), kJobPhaseMark,
//            count shift, number of fields n
//   doubles: start, end (Unix seconds by the job's clock; NaN while none),
//            then the n fields' values
//   texts:   name, unit, current text, then the n fields' keys
// Anything else in a chain (a phase the host added itself) is described
// as the default describer does.

#ifndef VORPA_JOB_PHASE_LISTS_H_
#define VORPA_JOB_PHASE_LISTS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorpa.h"
#include "vorpa/snapshot/describer.h"

namespace vorpa {
namespace job_detail {

// "vjob", at ints[3]: the lists were written by a job.
constexpr int kJobPhaseMark = 0x766a6f62;

// What a phase shows, beside its status and counts.
struct PhaseLists {
  std::string name;
  std::string unit;
  std::string text;
  int shift = 0;
  std::optional<double> startedAt;
  std::optional<double> finishedAt;
  std::vector<std::pair<std::string, double>> fields;  // in the order first set
};

// Replaces phase's three lists with lists.  Should memory run out, a list
// is left short, and the describer then reads the phase as not a job's.
// REQUIRES: the job's lock is held.
void writeLists(Vp_Phase& phase, const PhaseLists& lists) noexcept;

// The statuses a job's phases have, with their names and stages: the
// feed's Describer::states.
std::vector<snapshot::StateName> jobStates();

// A phase of a job's chain as the feed's describer describes it: its
// name, state, unit and shift, current text and times, from its lists;
// any other phase as defaultDescriber() does.
snapshot::PhaseDescription describeJobPhase(const snapshot::PhaseSnapshot& phase);

}  // namespace job_detail
}  // namespace vorpa

#endif  // VORPA_JOB_PHASE_LISTS_H_
