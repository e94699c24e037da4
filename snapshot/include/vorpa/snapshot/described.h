// SPDX-License-Identifier: MIT
// A snapshot together with what its host says of each phase, each phase's
// stable identity, and when the watch first saw it start and end: what the
// exposition and the JSON render.  Plain values; nothing here knows HTTP
// or any format.

#ifndef VORPA_SNAPSHOT_DESCRIBED_H_
#define VORPA_SNAPSHOT_DESCRIBED_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// A snapshot as PhaseTracker::follow() followed it: each phase's
// DescribedPhase but for the description, which described() asks of the
// describer again.  A description costs several times what its phase's
// snapshot does (a host's fields repeat their names, units and help in
// every phase), so that a view that renders a long chain a phase at a
// time holds the snapshot, a few dozen bytes a phase beside it, and one
// description at a time.  Copyable; a default one has no phases.
class TrackedSnapshot {
 public:
  const Snapshot& snapshot() const { return snapshot_; }
  const std::vector<StateName>& states() const { return states_; }  // describedStates()

  // The stage phase position's description gave when it was followed, for
  // a view that picks phases by stage before it describes any.
  // REQUIRES: position < snapshot().phases.size().
  Stage stage(std::size_t position) const { return phases_[position].stage; }

  // Phase position described: describePhase() of its snapshot, with its
  // identity, times and progress as followed, and its parent's identity:
  // what PhaseTracker::track() would have given.  Throws what the
  // describer throws.  REQUIRES: position < snapshot().phases.size();
  // describer is the one this was followed with, and describes a phase
  // from its snapshot alone, so that it gives the description it gave
  // then.
  DescribedPhase described(std::size_t position, const Describer& describer) const;

 private:
  friend class PhaseTracker;
  // What is kept of a phase: its times and progress as DescribedPhase has
  // them, NaN for none (none is ever NaN when known); the fraction is
  // fractionOf() its snapshot again.
  struct Kept {
    std::string identity;
    Stage stage = Stage::kUnknown;
    double startedAt = 0;
    double finishedAt = 0;
    double rate = 0;
    double secondsLeft = 0;
    double secondsTaken = 0;
  };

  Snapshot snapshot_;
  std::vector<StateName> states_;
  std::vector<Kept> phases_;  // phases_[i] follows snapshot_.phases[i]
};

// Unix seconds of a snapshot's takenAt.
double unixSeconds(std::chrono::system_clock::time_point at);

// snapshot described by describer, with identities, fractions, the
// host's own times where it gives them, and no rates.  Throws
// what the describer throws.
DescribedSnapshot describeSnapshot(Snapshot snapshot, const Describer& describer);

// Remembers, by identity, when a phase was first seen running and first
// seen ended, and how fast it went, across the snapshots it is given.  It
// holds only the identities of the latest snapshot's chain, so memory
// stays bounded by the chain's length, and it updates them in place rather
// than building their set anew beside the old one.  track() and follow()
// may be given the snapshots of one chain in turn.  Not thread-safe: one
// caller at a time.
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

  // track() but for the descriptions: each phase is described once, and
  // no more than one description is held at a time; TrackedSnapshot's
  // described() gives back what track() would have.  On an exception from
  // the describer the phases before the one it failed on are remembered as
  // this snapshot showed them, and none is forgotten.
  // REQUIRES: as track().
  TrackedSnapshot follow(Snapshot snapshot, const Describer& describer);

 private:
  struct Seen {
    std::optional<double> started;
    std::optional<double> finished;
    // The processed count of the last running snapshot, when it was
    // taken, and the smoothed count a second up to it.
    std::optional<double> processed;
    double processedAt = 0;
    std::optional<double> countRate;
    // The last call to track() or follow() whose snapshot showed it.
    std::uint64_t generation = 0;
    // Takes a running snapshot's processed count, taken at now.
    void count(double count, double now);
  };
  // What is remembered of identity, marked as seen in this call.
  Seen& seenNow(const std::string& identity);
  // Brings seen up to phase as of now (Unix seconds) and fills its times
  // and progress.
  static void advance(Seen& seen, const PhaseSnapshot& phase, DescribedPhase& described,
                      double now);
  // Forgets every identity this call's snapshot did not show.
  void forgetUnseen();
  std::unordered_map<std::string, Seen> seen_;
  std::uint64_t generation_ = 0;  // of the call under way
};

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_DESCRIBED_H_
