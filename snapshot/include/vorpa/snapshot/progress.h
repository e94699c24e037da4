// SPDX-License-Identifier: MIT
// What a phase's numbers say about how far it is and how fast it goes: the
// one place that decides it, for every view.  Plain values.

#ifndef VORPA_SNAPSHOT_PROGRESS_H_
#define VORPA_SNAPSHOT_PROGRESS_H_

#include <optional>

#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace snapshot {

struct Progress {
  // processed / total, at most 1; none unless both are set (not negative)
  // and total is above 0.
  std::optional<double> fraction;
  // Counted units a second, the unit's shift applied (bytes a second for
  // {"bytes", 10}).  While the phase runs, an average over the last few
  // seconds that follows a change with a time constant
  // (PhaseTracker::kRateSeconds); once it has ended, processed over
  // secondsTaken, which no longer moves.  None before two running
  // snapshots, once ended without a secondsTaken above 0, for a phase whose
  // processed count is not set, or whose unit's shift is outside 0..63.
  std::optional<double> rate;
  // While the phase runs: what is left at the current rate.  None unless
  // fraction is known and below 1 and the rate is above 0.
  std::optional<double> secondsLeft;
  // Once the phase has ended: how long it ran.  The host's own figure
  // (PhaseDescription::seconds) when it gives one, else the time from its
  // first running snapshot to its first ended one; none for a phase first
  // seen ended that gives none.
  std::optional<double> secondsTaken;
};

// phase.processed / phase.total as Progress::fraction says.
std::optional<double> fractionOf(const PhaseSnapshot& phase);

// How long snapshot's job has run: from its start to its end, or to the
// snapshot's takenAt while it runs.  None when a time it needs is not known
// or not finite, or the end comes before the start (a clock set back).
std::optional<double> jobSeconds(const Snapshot& snapshot);

// count counted units of unit: count << unit.shift, as a double.  None for
// a negative count or a shift outside 0..63.
std::optional<double> inUnits(double count, const CountUnit& unit);

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_PROGRESS_H_
