// SPDX-License-Identifier: MIT
// A copy of a host's whole chain at one moment, in plain values, so that it
// can be rendered, served and compared with no lock held and without
// touching a phase again.

#ifndef VORPA_SNAPSHOT_SNAPSHOT_H_
#define VORPA_SNAPSHOT_SNAPSHOT_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorpa.h"

namespace vorpa {
namespace snapshot {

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

// The job's outcome, as its host declares it.
enum class Outcome {
  kUnknown,  // a source that knows no job (a bare registry)
  kRunning,
  kSucceeded,
  kFailed,
  kAborted,  // stopped before its end (Ctrl-C)
};

// "unknown", "running", "succeeded", "failed" or "aborted".
const char* outcomeName(Outcome outcome);

// What the host says of the job as a whole, taken with the chain.  A
// source that reads a bare registry leaves it as it is here.
struct JobReport {
  Outcome outcome = Outcome::kUnknown;
  std::string reason;  // why it failed or was aborted; any bytes, shown escaped
  // Unix seconds by the host's clock; none while not known.
  std::optional<double> startedAt;
  std::optional<double> finishedAt;
};

struct Snapshot {
  std::vector<PhaseSnapshot> phases;  // in chain order
  // The position of the registry's active phase, or -1 when there is none
  // or it is not a phase of the chain.
  int activePosition = -1;
  // When the walk began, for rates computed from two snapshots.
  std::chrono::system_clock::time_point takenAt{};
  JobReport job;
};

// What one walk of a chain copied out of the library, not yet turned into
// a Snapshot: the library's own arrays and the links as addresses, so that
// the walk under the host's lock does nothing else.  Owns the arrays and
// frees them when destroyed.  Move-only; a moved-from copy is empty.
class ChainCopy {
 public:
  ChainCopy();
  ~ChainCopy();
  ChainCopy(ChainCopy&& other) noexcept;
  ChainCopy& operator=(ChainCopy&& other) noexcept;

  struct Walk;  // defined where it is filled and read

 private:
  friend ChainCopy copyChain(Vp_ProgressCallbacks& registry);
  friend Snapshot snapshotOf(ChainCopy copy);
  std::unique_ptr<Walk> walk_;
};

// Walks the whole chain once with the registry's cursor, from the starting
// phase to the end, copying each phase's values and lists, and reads the
// active phase.  The cursor is left past the chain's end.  Throws
// std::bad_alloc if memory runs out; then every array the walk was handed
// is freed and the library holds nothing of it.
// REQUIRES: the caller holds the lock that serializes every call into
// registry and its phases; the next links from the starting phase end, and
// every phase they reach is alive.
ChainCopy copyChain(Vp_ProgressCallbacks& registry);

// The snapshot of copy, each list's array freed once its values are in it.
// Calls nothing in the library and reads no phase: no lock is needed.
// Throws std::bad_alloc if memory runs out; copy's arrays are freed all
// the same.
Snapshot snapshotOf(ChainCopy copy);

// snapshotOf(copyChain(registry)), for a caller that holds the lock anyway.
// REQUIRES: as copyChain().
Snapshot takeSnapshot(Vp_ProgressCallbacks& registry);

// As above, with lock (any BasicLockable the host guards the registry
// with) held for copyChain() only.
template <class Lockable>
Snapshot takeSnapshot(Lockable& lock, Vp_ProgressCallbacks& registry) {
  ChainCopy copy;
  {
    std::lock_guard<Lockable> hold(lock);
    copy = copyChain(registry);
  }
  return snapshotOf(std::move(copy));
}

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_SNAPSHOT_H_
