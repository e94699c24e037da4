// SPDX-License-Identifier: MIT
// A snapshot together with what its host says of each phase, each phase's
// stable identity, and when the watch first saw it start and end: what the
// exposition and the JSON render.  Plain values; nothing here knows HTTP
// or any format.

#ifndef VORPA_SNAPSHOT_DESCRIBED_H_
#define VORPA_SNAPSHOT_DESCRIBED_H_

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/progress.h"
#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace snapshot {

struct DescribedPhase {
  PhaseDescription description;
  // The description's name as visibleUtf8() shows it, unique in the
  // chain (so that it is the phase label exactly): the first phase of a
  // name keeps it, later ones get "#2", "#3", ... (skipping any taken by another
  // phase).  It stays the same while the phase lives however many phases
  // are added after it, or before it under other names; a phase of the
  // same name added before it renumbers it.
  std::string identity;
  std::string parentIdentity;  // empty for a phase with no parent in the chain
  // When the phase started and ended, Unix seconds: the host's own times
  // when its description gives them (PhaseDescription::startedAt and
  // finishedAt); else those of the first snapshot that showed it in
  // Stage::kRunning, and in Stage::kEnded (PhaseTracker::track() only);
  // none while not known.  A phase first seen ended has no start.
  std::optional<double> startedAt;
  std::optional<double> finishedAt;
  // How far it is and how fast it goes.  describeSnapshot() gives the
  // fraction only; PhaseTracker::track() gives all of it.
  Progress progress;
};

struct DescribedSnapshot {
  Snapshot snapshot;
  std::vector<StateName> states;       // describedStates() of the describer
  std::vector<DescribedPhase> phases;  // phases[i] describes snapshot.phases[i]
};

// Unix seconds of a snapshot's takenAt.
double unixSeconds(std::chrono::system_clock::time_point at);

// snapshot described by describer, with identities, fractions, the
// host's own times where it gives them, and no rates.  Throws
// what the describer throws.
DescribedSnapshot describeSnapshot(Snapshot snapshot, const Describer& describer);

// Remembers, by identity, when a phase was first seen running and first
// seen ended, and how fast it went, across the snapshots it is given.  It holds only the
// identities of the latest snapshot's chain, so memory stays bounded by
// the chain's length.  Not thread-safe: one caller at a time.
class PhaseTracker {
 public:
  // The time constant of a running phase's rate: a change in its pace is
  // about two-thirds followed after this many seconds.
  static constexpr double kRateSeconds = 4;

  // describeSnapshot(), then each phase's times: those remembered, or
  // snapshot.takenAt if this snapshot is the first that shows it in that
  // stage; and its Progress.  A processed count that went down starts the
  // rate anew.  Forgets every identity not in this snapshot.  On an
  // exception from the describer nothing is changed.
  // REQUIRES: snapshots are given in the order they were taken.
  DescribedSnapshot track(Snapshot snapshot, const Describer& describer);

 private:
  struct Seen {
    std::optional<double> started;
    std::optional<double> finished;
    // The processed count of the last running snapshot, when it was
    // taken, and the smoothed count a second up to it.
    std::optional<double> processed;
    double processedAt = 0;
    std::optional<double> countRate;
    // Takes a running snapshot's processed count, taken at now.
    void count(double count, double now);
  };
  // Brings seen up to phase as of now (Unix seconds) and fills its times
  // and progress.
  static void follow(Seen& seen, const PhaseSnapshot& phase, DescribedPhase& described, double now);
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_DESCRIBED_H_
