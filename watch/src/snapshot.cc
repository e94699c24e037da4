/*
 * Copies a registry's chain of phases into a Snapshot that refers to phases by row position
 * instead of by pointer. One walk moves the registry's own iteration cursor and fills a row per
 * phase, noting each phase's address and its parent's. Parent links and the active phase are
 * resolved after the walk, by address comparison alone.
 */
#include "vorpa/watch/snapshot.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vorpa {
namespace watch {
namespace {

// Owns a copied-out array until its values are in the snapshot, so that an
// allocation failing midway leaks nothing.
template <class T>
struct CopiedArray {
  T* values = nullptr;
  int count = 0;
  ~CopiedArray() { delete[] values; }
};

// Texts need their own form because releaseTexts() takes the count along with the array, where
// delete[] needs only the pointer.
template <>
struct CopiedArray<char*> {
  char** values = nullptr;
  int count = 0;
  ~CopiedArray() { vorpa::releaseTexts(values, count); }
};

template <class T, class Value>
void readList(Vp_ProgressCallbacks& registry, int& count, std::vector<Value>& values) {
  CopiedArray<T> copy;
  registry.getIteratedPhaseInformation(copy.count, copy.values);
  // Kept even when no array came back, so a row's count can differ from the size of its list.
  count = copy.count;
  if (copy.values != nullptr) values.assign(copy.values, copy.values + copy.count);
}

// Positions by phase, for the parent links: sorted once, searched per phase.
using PhasePositions = std::vector<std::pair<const Vp_Phase*, int>>;

// Needs positions sorted by the same std::less order. Gives -1 for a null phase or one the walk
// did not meet.
int positionIn(const PhasePositions& positions, const Vp_Phase* phase) {
  if (phase == nullptr) return -1;
  const auto found =
      std::lower_bound(positions.begin(), positions.end(), phase,
                       [](const std::pair<const Vp_Phase*, int>& entry, const Vp_Phase* wanted) {
                         return std::less<const Vp_Phase*>()(entry.first, wanted);
                       });
  return found != positions.end() && found->first == phase ? found->second : -1;
}

}  // namespace

Snapshot takeSnapshot(Vp_ProgressCallbacks& registry) {
  Snapshot snapshot;
  snapshot.takenAt = std::chrono::system_clock::now();
  PhasePositions positions;
  std::vector<const Vp_Phase*> parents;
  // The host's count is only a hint: the walk finds the chain's length.
  const auto expected = static_cast<std::size_t>(std::clamp(registry.getNumPhases(), 0, 4096));
  // A count of -5 reserves nothing and 10000 reserves 4096; a longer chain still grows the
  // vectors.
  snapshot.phases.reserve(expected);
  positions.reserve(expected);
  parents.reserve(expected);

  registry.initializeIteration();
  for (Vp_Phase* phase = registry.getIterationPhase(); phase != nullptr;
       phase = registry.iterateToNextPhase() ? registry.getIterationPhase() : nullptr) {
    PhaseSnapshot& row = snapshot.phases.emplace_back();
    row.position = static_cast<int>(snapshot.phases.size() - 1);
    row.id = registry.getIteratedPhaseId();
    row.status = registry.getIteratedPhaseStatus();
    row.total = phase->getTotal();
    row.processed = phase->getNumProcessed();
    readList<int>(registry, row.intCount, row.ints);
    readList<double>(registry, row.doubleCount, row.doubles);
    readList<char*>(registry, row.textCount, row.texts);
    positions.emplace_back(phase, row.position);
    // Pushed once per row, so parents[row.position] is that row's parent. It waits for the full
    // walk because a parent may come later in the chain: for A, B with B's parent A, the rows get
    // -1 and 0.
    parents.push_back(phase->getParentPhase());
  }
  const Vp_Phase* active = registry.getActivePhase();

  std::sort(positions.begin(), positions.end(),
            [](const std::pair<const Vp_Phase*, int>& a, const std::pair<const Vp_Phase*, int>& b) {
              return std::less<const Vp_Phase*>()(a.first, b.first);
            });
  for (PhaseSnapshot& row : snapshot.phases) {
    row.parentPosition = positionIn(positions, parents[static_cast<std::size_t>(row.position)]);
  }
  snapshot.activePosition = positionIn(positions, active);
  return snapshot;
}

}  // namespace watch
}  // namespace vorpa
