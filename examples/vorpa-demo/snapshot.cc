/*
 * Copies the registry's state into a Snapshot that can be read after the lock is gone.
 * takeSnapshot does its reading inside a single locked call, walks the chain with the registry's
 * cursor and turns each phase into a row that owns its lists. The lookups then work on those rows
 * and compare phase pointers without following them.
 */
#include "snapshot.h"

#include <algorithm>

namespace demo {
namespace {

// Copy-outs hand over arrays the caller must free; these take them over.
template <class T>
std::vector<T> takeArray(int count, T* array) {
  std::vector<T> values;
  // A list never written has the count -1, so the null test has to come before the count is used
  // as a length.
  if (array != nullptr) values.assign(array, array + count);
  delete[] array;
  return values;
}

std::vector<std::string> takeTexts(int count, char** texts) {
  std::vector<std::string> values;
  if (texts == nullptr) return values;
  values.assign(texts, texts + count);
  // The strings must be copied before this call, which gives up the memory they are read from.
  vorpa::releaseTexts(texts, count);
  return values;
}

// Reads the phase under the cursor and leaves the cursor where it is. The cursor must be on a
// phase, since the pointer is followed unchecked.
PhaseRow readIteratedPhase(Vp_ProgressCallbacks& registry) {
  PhaseRow row;
  Vp_Phase* phase = registry.getIterationPhase();
  row.phase = phase;
  row.parent = phase->getParentPhase();
  row.id = registry.getIteratedPhaseId();
  row.status = registry.getIteratedPhaseStatus();
  row.total = phase->getTotal();
  row.processed = phase->getNumProcessed();

  // The pointer's type selects the overload: ints here, then doubles and texts.
  int* ints = nullptr;
  registry.getIteratedPhaseInformation(row.intCount, ints);
  row.ints = takeArray(row.intCount, ints);
  double* doubles = nullptr;
  registry.getIteratedPhaseInformation(row.doubleCount, doubles);
  row.doubles = takeArray(row.doubleCount, doubles);
  char** texts = nullptr;
  registry.getIteratedPhaseInformation(row.textCount, texts);
  row.texts = takeTexts(row.textCount, texts);
  return row;
}

}  // namespace

// The result points into phases, so it is good only while that vector is unchanged. A null parent
// matches no row, which ends a walk up the chain.
const PhaseRow* Snapshot::find(const Vp_Phase* phase) const {
  auto row = std::find_if(phases.begin(), phases.end(),
                          [phase](const PhaseRow& candidate) { return candidate.phase == phase; });
  return row == phases.end() ? nullptr : &*row;
}

int Snapshot::positionOf(const Vp_Phase* phase) const {
  const PhaseRow* row = find(phase);
  return row == nullptr ? -1 : static_cast<int>(row - phases.data());
}

std::vector<PhaseRow> Snapshot::activeLine() const {
  std::vector<PhaseRow> line;
  // Bounded by the chain's length, in case parent links ever loop.
  for (const PhaseRow* row = find(active); row != nullptr && line.size() < phases.size();
       row = find(row->parent)) {
    line.push_back(*row);
  }
  // This must happen before the reversal, while the active phase is still in front: a hash-file
  // inside hash is collected as hash-file, hash and returned as hash, hash-file.
  if (!line.empty()) {
    line.front().id = activeId;
    line.front().status = activeStatus;
    line.front().total = activeTotal;
    line.front().processed = activeProcessed;
  }
  std::reverse(line.begin(), line.end());
  return line;
}

Snapshot takeSnapshot(SerialProgress& progress) {
  return progress.locked([](Vp_ProgressCallbacks& registry) {
    Snapshot snapshot;
    snapshot.active = registry.getActivePhase();
    snapshot.activeId = registry.getPhaseId();
    snapshot.activeStatus = registry.getPhaseStatus();
    snapshot.activeTotal = registry.getTotal();
    snapshot.activeProcessed = registry.getNumProcessed();

    registry.initializeIteration();
    if (registry.getIterationPhase() != nullptr) {
      // The cursor already stands on the first phase after initializeIteration, so a row is read
      // before each advance; advancing first would lose that phase.
      do {
        snapshot.phases.push_back(readIteratedPhase(registry));
      } while (registry.iterateToNextPhase());
    }
    return snapshot;
  });
}

}  // namespace demo
