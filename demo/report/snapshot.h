// The reporting side's view of the registry at one moment: the toolkit's
// snapshot of the chain, with each phase's information decoded once for
// every view that shows it.

#ifndef VORPA_DEMO_SNAPSHOT_H_
#define VORPA_DEMO_SNAPSHOT_H_

#include <vector>

#include "job/phase_plan.h"
#include "job/serial_progress.h"
#include "vorpa/snapshot/snapshot.h"

namespace demo {

struct PhaseRow : vorpa::snapshot::PhaseSnapshot {
  DecodedInfo decoded;  // what publish() wrote into the lists
};

struct Snapshot {
  std::vector<PhaseRow> phases;  // in chain order: phases[i].position == i
  int activePosition = -1;

  // The phase at position, or null for -1 or a position past the end.
  const PhaseRow* at(int position) const;
};

// Decodes every phase of chain.
Snapshot decodeSnapshot(vorpa::snapshot::Snapshot chain);

// The registry's chain, read under progress's lock and decoded after it.
vorpa::snapshot::Snapshot takeChainSnapshot(SerialProgress& progress);
Snapshot takeSnapshot(SerialProgress& progress);

}  // namespace demo

#endif  // VORPA_DEMO_SNAPSHOT_H_
