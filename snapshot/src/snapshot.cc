// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/snapshot.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vorpa {
namespace snapshot {
namespace {

// One phase as the walk found it: plain values, where its lists' values
// are in the walk's pools, and the links as addresses, compared but never
// followed once the walk is over.
struct RawPhase {
  const Vp_Phase* phase = nullptr;
  const Vp_Phase* parent = nullptr;
  int id = 0;
  int status = 0;
  int total = 0;
  int processed = 0;
  int intCount = 0;
  int doubleCount = 0;
  int textCount = 0;
  // Ends of its values in the pools: each list's values run from the end
  // of the phase before it to these.
  std::size_t intsEnd = 0;
  std::size_t doublesEnd = 0;
  std::size_t textsEnd = 0;  // in Walk::textEnds
};

// Owns a copied-out array until its values are in the pools, so that an
// allocation failing midway leaks nothing.
template <class T>
struct CopiedArray {
  T* values = nullptr;
  int count = 0;
  ~CopiedArray() { delete[] values; }
};

template <>
struct CopiedArray<char*> {
  char** values = nullptr;
  int count = 0;
  ~CopiedArray() { vorpa::releaseTexts(values, count); }
};

// The host's count is only a hint: the walk finds the chain's length.  A
// hint past this is not trusted with a reservation.
constexpr int kMostPhasesReserved = 1 << 20;

// Positions by phase, for the parent links: sorted once, searched per phase.
using PhasePositions = std::vector<std::pair<const Vp_Phase*, int>>;

bool addressBefore(const std::pair<const Vp_Phase*, int>& entry, const Vp_Phase* phase) {
  return std::less<const Vp_Phase*>()(entry.first, phase);
}

int positionIn(const PhasePositions& positions, const Vp_Phase* phase) {
  if (phase == nullptr) return -1;
  const auto found = std::lower_bound(positions.begin(), positions.end(), phase, addressBefore);
  return found != positions.end() && found->first == phase ? found->second : -1;
}

}  // namespace

// The walk's copies in a few long arrays rather than in small ones per
// phase: under the lock, the library's arrays are freed as soon as their
// values are appended, so that its next ones reuse the same hot memory, and
// nothing else is allocated but the pools' growth.
struct ChainCopy::Walk {
  // Reads the phase under the cursor's lists into the pools.
  void readLists(Vp_ProgressCallbacks& registry, RawPhase& row) {
    {
      CopiedArray<int> copy;
      registry.getIteratedPhaseInformation(copy.count, copy.values);
      row.intCount = copy.count;
      if (copy.values != nullptr) ints.insert(ints.end(), copy.values, copy.values + copy.count);
    }
    {
      CopiedArray<double> copy;
      registry.getIteratedPhaseInformation(copy.count, copy.values);
      row.doubleCount = copy.count;
      if (copy.values != nullptr) {
        doubles.insert(doubles.end(), copy.values, copy.values + copy.count);
      }
    }
    CopiedArray<char*> copy;
    registry.getIteratedPhaseInformation(copy.count, copy.values);
    row.textCount = copy.count;
    if (copy.values != nullptr) {
      for (int i = 0; i < copy.count; ++i) {
        textBytes.append(copy.values[i]);
        textEnds.push_back(textBytes.size());
      }
    }
    row.intsEnd = ints.size();
    row.doublesEnd = doubles.size();
    row.textsEnd = textEnds.size();
  }

  std::vector<RawPhase> phases;  // in chain order
  std::vector<int> ints;
  std::vector<double> doubles;
  std::string textBytes;              // every text, one after another
  std::vector<std::size_t> textEnds;  // where each ends in textBytes
  const Vp_Phase* active = nullptr;
  std::chrono::system_clock::time_point takenAt{};
};

ChainCopy::ChainCopy() = default;
ChainCopy::~ChainCopy() = default;
ChainCopy::ChainCopy(ChainCopy&& other) noexcept = default;
ChainCopy& ChainCopy::operator=(ChainCopy&& other) noexcept = default;

ChainCopy copyChain(Vp_ProgressCallbacks& registry) {
  ChainCopy copy;
  copy.walk_ = std::make_unique<ChainCopy::Walk>();
  ChainCopy::Walk& walk = *copy.walk_;
  walk.takenAt = std::chrono::system_clock::now();
  walk.phases.reserve(
      static_cast<std::size_t>(std::clamp(registry.getNumPhases(), 0, kMostPhasesReserved)));

  registry.initializeIteration();
  for (Vp_Phase* phase = registry.getIterationPhase(); phase != nullptr;
       phase = registry.iterateToNextPhase() ? registry.getIterationPhase() : nullptr) {
    RawPhase& row = walk.phases.emplace_back();
    row.phase = phase;
    row.parent = phase->getParentPhase();
    row.id = registry.getIteratedPhaseId();
    row.status = registry.getIteratedPhaseStatus();
    row.total = phase->getTotal();
    row.processed = phase->getNumProcessed();
    walk.readLists(registry, row);
  }
  walk.active = registry.getActivePhase();
  return copy;
}

Snapshot snapshotOf(ChainCopy copy) {
  Snapshot snapshot;
  if (!copy.walk_) return snapshot;
  const ChainCopy::Walk& walk = *copy.walk_;
  snapshot.takenAt = walk.takenAt;
  snapshot.phases.resize(walk.phases.size());
  PhasePositions positions;
  positions.reserve(walk.phases.size());
  std::size_t intsBegin = 0;
  std::size_t doublesBegin = 0;
  std::size_t textsBegin = 0;
  std::size_t bytesBegin = 0;
  for (std::size_t i = 0; i < walk.phases.size(); ++i) {
    const RawPhase& raw = walk.phases[i];
    PhaseSnapshot& row = snapshot.phases[i];
    row.position = static_cast<int>(i);
    row.id = raw.id;
    row.status = raw.status;
    row.total = raw.total;
    row.processed = raw.processed;
    row.intCount = raw.intCount;
    row.doubleCount = raw.doubleCount;
    row.textCount = raw.textCount;
    row.ints.assign(walk.ints.begin() + static_cast<std::ptrdiff_t>(intsBegin),
                    walk.ints.begin() + static_cast<std::ptrdiff_t>(raw.intsEnd));
    row.doubles.assign(walk.doubles.begin() + static_cast<std::ptrdiff_t>(doublesBegin),
                       walk.doubles.begin() + static_cast<std::ptrdiff_t>(raw.doublesEnd));
    row.texts.reserve(raw.textsEnd - textsBegin);
    for (std::size_t text = textsBegin; text < raw.textsEnd; ++text) {
      row.texts.emplace_back(walk.textBytes, bytesBegin, walk.textEnds[text] - bytesBegin);
      bytesBegin = walk.textEnds[text];
    }
    intsBegin = raw.intsEnd;
    doublesBegin = raw.doublesEnd;
    textsBegin = raw.textsEnd;
    positions.emplace_back(raw.phase, row.position);
  }

  std::sort(positions.begin(), positions.end(),
            [](const std::pair<const Vp_Phase*, int>& a, const std::pair<const Vp_Phase*, int>& b) {
              return std::less<const Vp_Phase*>()(a.first, b.first);
            });
  for (std::size_t i = 0; i < walk.phases.size(); ++i) {
    snapshot.phases[i].parentPosition = positionIn(positions, walk.phases[i].parent);
  }
  snapshot.activePosition = positionIn(positions, walk.active);
  return snapshot;
}

Snapshot takeSnapshot(Vp_ProgressCallbacks& registry) { return snapshotOf(copyChain(registry)); }

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRunning:
      return "running";
    case Outcome::kSucceeded:
      return "succeeded";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kAborted:
      return "aborted";
    case Outcome::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace snapshot
}  // namespace vorpa
