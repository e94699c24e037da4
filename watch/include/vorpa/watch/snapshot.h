// A copy of a host's whole chain at one moment, in plain values, so that it
// can be rendered, served and compared with no lock held and without
// touching a phase again.

#ifndef VORPA_WATCH_SNAPSHOT_H_
#define VORPA_WATCH_SNAPSHOT_H_

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "vorpa.h"

namespace vorpa {
namespace watch {

// One phase as the cursor walk read it.  Nothing here points into the
// chain.
struct PhaseSnapshot {
  // Its index in Snapshot::phases, from 0, in chain order.
  int position = 0;
  // The position of its parent, or -1 when it has none or its parent is not
  // a phase of the chain.
  int parentPosition = -1;
  int id = Vp_ProgressCallbacks::kIdOther;          // public id
  int status = Vp_ProgressCallbacks::kStatusOther;  // public status
  int total = -1;
  int processed = -1;
  // Each list's count as the library reports it (-1 for a list never
  // written).  A positive count comes with that many values; a list whose
  // copy ran out of memory inside the library holds none.
  int intCount = -1;
  int doubleCount = -1;
  int textCount = -1;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> texts;  // bytes, as the host stored them
};

struct Snapshot {
  std::vector<PhaseSnapshot> phases;  // in chain order
  // The position of the registry's active phase, or -1 when there is none
  // or it is not a phase of the chain.
  int activePosition = -1;
  // When the walk began, for rates computed from two snapshots.
  std::chrono::system_clock::time_point takenAt{};
};

// Reads the whole chain in one walk of the registry's cursor, from the
// starting phase to the end, and the active phase.  Every array the
// library hands out is freed before the next call into it.  The cursor is
// left past the chain's end.  Throws std::bad_alloc if memory runs out; the
// library then holds nothing of the walk.
// REQUIRES: the caller holds the lock that serializes every call into
// registry and its phases; the next links from the starting phase end, and
// every phase they reach is alive.
Snapshot takeSnapshot(Vp_ProgressCallbacks& registry);

// As above, with lock (any BasicLockable the host guards the registry
// with) held for the walk only.
template <class Lockable>
Snapshot takeSnapshot(Lockable& lock, Vp_ProgressCallbacks& registry) {
  std::lock_guard<Lockable> hold(lock);
  return takeSnapshot(registry);
}

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SNAPSHOT_H_
