// SPDX-License-Identifier: MIT
// The job as the reporting side reads it at one moment: the toolkit's
// snapshot of the chain, with each phase's information decoded once for
// every view that shows it.

#ifndef VORPA_DEMO_JOB_VIEW_H_
#define VORPA_DEMO_JOB_VIEW_H_

#include <vector>

#include "job/phase_plan.h"
#include "job/serial_progress.h"
#include "vorpa/snapshot/snapshot.h"

namespace demo {

struct PhaseRow : vorpa::snapshot::PhaseSnapshot {
  DecodedInfo decoded;  // what publish() wrote into the lists
};

struct JobView {
  std::vector<PhaseRow> phases;  // in chain order: phases[i].position == i
  int activePosition = -1;

  // The phase at position, or null for -1 or a position past the end.
  const PhaseRow* at(int position) const;
};

// Decodes every phase of chain.
JobView decodeJob(vorpa::snapshot::Snapshot chain);

// The registry's chain, copied under progress's mutex and made a snapshot
// after it: what the server and the pusher describe.
vorpa::snapshot::Snapshot takeChainSnapshot(SerialProgress& progress);
// takeChainSnapshot(), decoded: what the views and the summary show.
JobView readJob(SerialProgress& progress);

}  // namespace demo

#endif  // VORPA_DEMO_JOB_VIEW_H_
