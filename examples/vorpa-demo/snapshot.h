// The reporting side's view of the registry at one moment: every phase of
// the chain, read with the iteration cursor, and the active phase.

#ifndef VORPA_DEMO_SNAPSHOT_H_
#define VORPA_DEMO_SNAPSHOT_H_

#include <string>
#include <vector>

#include "serial_progress.h"
#include "vorpa.h"

namespace demo {

struct PhaseRow {
  // Identity only: the reporting side never calls a phase outside the lock.
  const Vp_Phase* phase = nullptr;
  const Vp_Phase* parent = nullptr;
  int id = Vp_ProgressCallbacks::kIdOther;          // public id
  int status = Vp_ProgressCallbacks::kStatusOther;  // public status
  int total = -1;
  int processed = -1;
  // Counts as the library reports them (-1 for a list never written).
  int intCount = -1;
  int doubleCount = -1;
  int textCount = -1;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> texts;
};

struct Snapshot {
  std::vector<PhaseRow> phases;  // in chain order
  const Vp_Phase* active = nullptr;
  // The active phase as the registry's own queries answer for it.
  int activeId = Vp_ProgressCallbacks::kIdOther;
  int activeStatus = Vp_ProgressCallbacks::kStatusOther;
  int activeTotal = -1;
  int activeProcessed = -1;

  const PhaseRow* find(const Vp_Phase* phase) const;
  // The phase's index in phases, or -1 if it is not in the chain.
  int positionOf(const Vp_Phase* phase) const;
  // The active phase and its ancestors, outermost first.  The active
  // phase's id, status, total and processed count are the registry's own
  // answers for it.
  std::vector<PhaseRow> activeLine() const;
};

Snapshot takeSnapshot(SerialProgress& progress);

}  // namespace demo

#endif  // VORPA_DEMO_SNAPSHOT_H_
