// SPDX-License-Identifier: MIT
#include "report/job_view.h"

#include <utility>

namespace demo {

// Copies the registry's chain under progress's mutex, makes a snapshot of the copy, and decodes
// each phase into a row, so that views work on plain data without the mutex. Rows keep the chain's
// order, which is what lets a position serve as an index here; the pointer returned is into phases
// and lasts no longer than they do.
const PhaseRow* JobView::at(int position) const {
  if (position < 0 || static_cast<std::size_t>(position) >= phases.size()) return nullptr;
  return &phases[static_cast<std::size_t>(position)];
}

JobView decodeJob(vorpa::snapshot::Snapshot chain) {
  JobView job;
  job.activePosition = chain.activePosition;
  job.phases.reserve(chain.phases.size());
  for (vorpa::snapshot::PhaseSnapshot& phase : chain.phases) {
    PhaseRow row;
    static_cast<vorpa::snapshot::PhaseSnapshot&>(row) = std::move(phase);
    // Reads the row's lists, not phase's, which were moved from just above.
    row.decoded = decodeInfo(row.ints, row.doubles, row.texts);
    job.phases.push_back(std::move(row));
  }
  return job;
}

vorpa::snapshot::Snapshot takeChainSnapshot(SerialProgress& progress) {
  // Only the copy under the demo's mutex: the snapshot is made of it after.
  return vorpa::snapshot::snapshotOf(progress.locked(
      [](Vp_ProgressCallbacks& registry) { return vorpa::snapshot::copyChain(registry); }));
}

JobView readJob(SerialProgress& progress) { return decodeJob(takeChainSnapshot(progress)); }

}  // namespace demo
