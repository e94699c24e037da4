// SPDX-License-Identifier: MIT
// How long a host's lock is held for one snapshot: the cursor walk of a
// chain of 30 phases with 5 fields in each list, beside copying the same
// values into the same snapshot from plain structs the host would keep
// itself.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "vorpa.h"
#include "vorpa/snapshot/snapshot.h"

namespace {

// Times two ways of filling the same kind of snapshot: reading a linked chain through its
// registry, and copying an array of plain structs. Both inputs are built before the timed loop
// from the same formulas, so any change to a value in one has to be made in the other. No lock is
// taken in either loop; the time of the call stands for the time a host would hold one. After its
// loop, each benchmark checks the last snapshot's shape.
constexpr int kPhases = 30;
constexpr int kFields = 5;

std::string fieldText(int phase, int field) {
  return "data/set-" + std::to_string(phase) + "/file-" + std::to_string(field) + ".bin";
}

// The chain in a registry of its own: every third phase nested in the one
// before it.
class Chain {
 public:
  Chain() {
    Vp_Phase* last = nullptr;
    for (int i = 0; i < kPhases; ++i) {
      // Ids cycle through 1 to 18: phase 17 gets 18, phase 18 gets 1 again, and the last, 29, gets
      // 12.
      auto* phase = new Vp_Phase(static_cast<Vp_Phase::Enum>(1 + i % 18));
      phase->setPhaseStatus(Vp_Phase::kStatus1);
      phase->setTotal(1000 + i);
      phase->setNumProcessed(i);
      // Phases 2, 5, ... 29 are nested; the smallest such i is 2, so last is never null here.
      if (i % 3 == 2) phase->setParentPhase(last);
      for (int f = 0; f < kFields; ++f) {
        phase->addInIntFieldOfInfo(i * f);
        phase->addInDoubleFieldOfInfo(i * 0.5 + f);
        std::string text = fieldText(i, f);
        phase->addInStringFieldOfInfo(text.data());
      }
      if (last == nullptr) {
        registry_.setStartingPhase(phase);
      } else {
        last->setNext(phase);
      }
      registry_.setLastPhase(phase);
      registry_.setNumPhases();
      last = phase;
    }
    // The active phase is the one at position 29, which checkShape expects.
    registry_.setActivePhase(last);
  }
  ~Chain() { registry_.clearCallbacksMemory(); }
  // A copy would lead two destructors to clear the same chain.
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  Vp_ProgressCallbacks& registry() { return registry_; }

 private:
  Vp_ProgressCallbacks registry_;
};

// One phase as a host might store it; parent is an index into the vector, -1 for a phase at the
// top level.
struct PlainPhase {
  int id = 0;
  int status = 0;
  int total = 0;
  int processed = 0;
  int parent = -1;
  std::array<int, kFields> ints{};
  std::array<double, kFields> doubles{};
  std::array<std::string, kFields> texts;
};

// Repeats the values Chain sets: phase 5 gets id 6, total 1005, parent 4 and ints 0, 5, 10, 15,
// 20.
std::vector<PlainPhase> plainPhases() {
  std::vector<PlainPhase> phases(kPhases);
  for (int i = 0; i < kPhases; ++i) {
    PlainPhase& phase = phases[static_cast<std::size_t>(i)];
    phase.id = 1 + i % 18;
    phase.status = 1;
    phase.total = 1000 + i;
    phase.processed = i;
    phase.parent = i % 3 == 2 ? i - 1 : -1;
    for (int f = 0; f < kFields; ++f) {
      const auto at = static_cast<std::size_t>(f);
      phase.ints[at] = i * f;
      phase.doubles[at] = i * 0.5 + f;
      phase.texts[at] = fieldText(i, f);
    }
  }
  return phases;
}

vorpa::snapshot::Snapshot copyPlain(const std::vector<PlainPhase>& phases, int active) {
  vorpa::snapshot::Snapshot snapshot;
  snapshot.takenAt = std::chrono::system_clock::now();
  for (const PlainPhase& plain : phases) {
    vorpa::snapshot::PhaseSnapshot& phase = snapshot.phases.emplace_back();
    // The new element is already counted, so the first phase gets position 0.
    phase.position = static_cast<int>(snapshot.phases.size() - 1);
    phase.parentPosition = plain.parent;
    phase.id = plain.id;
    phase.status = plain.status;
    phase.total = plain.total;
    phase.processed = plain.processed;
    phase.intCount = phase.doubleCount = phase.textCount = kFields;
    phase.ints.assign(plain.ints.begin(), plain.ints.end());
    phase.doubles.assign(plain.doubles.begin(), plain.doubles.end());
    phase.texts.assign(plain.texts.begin(), plain.texts.end());
  }
  snapshot.activePosition = active;
  return snapshot;
}

void checkShape(benchmark::State& state, const vorpa::snapshot::Snapshot& snapshot) {
  // The size test comes first, so that back() and phases[2], the first nested phase, are not
  // reached in a snapshot that is too short.
  const bool whole =
      snapshot.phases.size() == kPhases && snapshot.phases.back().texts.size() == kFields &&
      snapshot.phases[2].parentPosition == 1 && snapshot.activePosition == kPhases - 1;
  if (!whole) state.SkipWithError("the snapshot does not hold the chain");
}

void snapshotLibrary(benchmark::State& state) {
  Chain chain;
  vorpa::snapshot::Snapshot snapshot;
  for (auto _ : state) {
    // Assigning over the previous snapshot puts its release inside the timed loop, as in the
    // baseline.
    snapshot = vorpa::snapshot::takeSnapshot(chain.registry());
    benchmark::DoNotOptimize(snapshot.phases.data());
  }
  checkShape(state, snapshot);
}

void snapshotBaseline(benchmark::State& state) {
  const std::vector<PlainPhase> phases = plainPhases();
  vorpa::snapshot::Snapshot snapshot;
  for (auto _ : state) {
    snapshot = copyPlain(phases, kPhases - 1);
    benchmark::DoNotOptimize(snapshot.phases.data());
  }
  checkShape(state, snapshot);
}

BENCHMARK(snapshotLibrary)->Name("watchSnapshot/library");
BENCHMARK(snapshotBaseline)->Name("watchSnapshot/baseline");

}  // namespace
