/*
 * Takes a snapshot of the registry's chain in two stages: a copy made under progress's lock, then
 * the decoding of each phase into a row outside it. Views then look phases up by position without
 * touching the registry.
 */
#include "report/snapshot.h"

#include <utility>

namespace demo {

const PhaseRow* Snapshot::at(int position) const {
  // Covers the -1 of a missing parent or active phase, so callers can pass either unchecked.
  if (position < 0 || static_cast<std::size_t>(position) >= phases.size()) return nullptr;
  return &phases[static_cast<std::size_t>(position)];
}

Snapshot decodeSnapshot(vorpa::snapshot::Snapshot chain) {
  Snapshot snapshot;
  snapshot.activePosition = chain.activePosition;
  snapshot.phases.reserve(chain.phases.size());
  for (vorpa::snapshot::PhaseSnapshot& phase : chain.phases) {
    PhaseRow row;
    // Moves into the base part of the row only; decoded is filled next from the lists that now
    // belong to row.
    static_cast<vorpa::snapshot::PhaseSnapshot&>(row) = std::move(phase);
    row.decoded = decodeInfo(row.ints, row.doubles, row.texts);
    snapshot.phases.push_back(std::move(row));
  }
  return snapshot;
}

vorpa::snapshot::Snapshot takeChainSnapshot(SerialProgress& progress) {
  // Only the copy under the lock: the snapshot is made of it after.
  return vorpa::snapshot::snapshotOf(progress.locked(
      [](Vp_ProgressCallbacks& registry) { return vorpa::snapshot::copyChain(registry); }));
}

Snapshot takeSnapshot(SerialProgress& progress) {
  return decodeSnapshot(takeChainSnapshot(progress));
}

}  // namespace demo
