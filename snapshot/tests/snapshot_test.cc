// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/snapshot.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample_chain.h"

namespace vorpa {
namespace snapshot {
namespace {

using testing::hostileTexts;
using testing::SampleChain;

TEST(TakeSnapshot, CopiesEveryPhaseOfTheSampleChain) {
  SampleChain sample;
  const auto before = std::chrono::system_clock::now();
  const Snapshot snapshot = takeSnapshot(sample.registry);
  const auto after = std::chrono::system_clock::now();

  EXPECT_GE(snapshot.takenAt, before);
  EXPECT_LE(snapshot.takenAt, after);
  EXPECT_EQ(snapshot.activePosition, 1);
  EXPECT_EQ(sample.registry.getIterationPhase(), nullptr);
  ASSERT_EQ(snapshot.phases.size(), 4u);

  struct Expected {
    int parent, id, status, total, processed, intCount, doubleCount, textCount;
  };
  const Expected expected[] = {
      {-1, 1, 4, 120, 120, 1, 1, -1},
      {-1, 2, 1, 1000, 250, 2, 2, 8},
      {1, 5, 1, 40, 10, -1, -1, 1},
      {-1, 4, Vp_ProgressCallbacks::kStatusOther, -1, -1, -1, -1, -1},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("position " + std::to_string(i));
    const PhaseSnapshot& phase = snapshot.phases[static_cast<std::size_t>(i)];
    const Expected& e = expected[i];
    EXPECT_EQ(phase.position, i);
    EXPECT_EQ(phase.parentPosition, e.parent);
    EXPECT_EQ(phase.id, e.id);
    EXPECT_EQ(phase.status, e.status);
    EXPECT_EQ(phase.total, e.total);
    EXPECT_EQ(phase.processed, e.processed);
    EXPECT_EQ(phase.intCount, e.intCount);
    EXPECT_EQ(phase.doubleCount, e.doubleCount);
    EXPECT_EQ(phase.textCount, e.textCount);
  }
  EXPECT_EQ(snapshot.phases[0].ints, std::vector<int>{120});
  EXPECT_EQ(snapshot.phases[0].doubles, std::vector<double>{1.5});
  EXPECT_EQ(snapshot.phases[1].ints, (std::vector<int>{7, -3}));
  EXPECT_EQ(snapshot.phases[1].doubles, (std::vector<double>{0.25, -1e300}));
  EXPECT_EQ(snapshot.phases[1].texts, hostileTexts());
  EXPECT_EQ(snapshot.phases[2].texts, std::vector<std::string>{hostileTexts().front()});
  EXPECT_TRUE(snapshot.phases[3].ints.empty());
  EXPECT_TRUE(snapshot.phases[3].texts.empty());
}

TEST(TakeSnapshot, HoldsTheLockForTheWalkOnly) {
  SampleChain sample;
  std::mutex mutex;
  const Snapshot snapshot = takeSnapshot(mutex, sample.registry);
  EXPECT_EQ(snapshot.phases.size(), 4u);
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

// The lock covers copyChain() only: what snapshotOf() makes of its copy
// must not depend on a phase still being there, or still the same.
TEST(TakeSnapshot, SnapshotOfACopyNeedsNoPhaseOfTheChain) {
  auto sample = std::make_unique<SampleChain>();
  ChainCopy copy = copyChain(sample->registry);
  sample->hash->setNumProcessed(999);
  sample.reset();  // frees every phase of the chain

  const Snapshot snapshot = snapshotOf(std::move(copy));
  ASSERT_EQ(snapshot.phases.size(), 4u);
  EXPECT_EQ(snapshot.phases[1].processed, 250);
  EXPECT_EQ(snapshot.phases[1].texts, hostileTexts());
  EXPECT_EQ(snapshot.phases[1].doubles, (std::vector<double>{0.25, -1e300}));
  EXPECT_EQ(snapshot.phases[2].parentPosition, 1);
  EXPECT_EQ(snapshot.phases[2].texts, std::vector<std::string>{hostileTexts().front()});
  EXPECT_EQ(snapshot.activePosition, 1);
  // A moved-from copy holds nothing.
  EXPECT_TRUE(snapshotOf(std::move(copy)).phases.empty());  // NOLINT(bugprone-use-after-move)
}

// Counts and values as the library's copy-outs give them, which need not
// match the nodes a list holds.
TEST(TakeSnapshot, TakesListsAsTheLibraryCountsThem) {
  SampleChain sample;
  sample.scan->setNumIntInfoFields(3);  // one node, count 3: zeros after it
  sample.scan->resetDoubleFieldsOfInfo();
  sample.pending->setTotal(9);
  sample.pending->resetIntFieldsOfInfo();  // -1, total, processed
  sample.file->resetStringFieldsOfInfo();
  sample.file->setNumStringInfoFields(2);  // no node: empty texts

  const Snapshot snapshot = takeSnapshot(sample.registry);
  const PhaseSnapshot& scan = snapshot.phases[0];
  EXPECT_EQ(scan.intCount, 3);
  EXPECT_EQ(scan.ints, (std::vector<int>{120, 0, 0}));
  EXPECT_EQ(scan.doubleCount, 0);
  EXPECT_TRUE(scan.doubles.empty());
  EXPECT_EQ(snapshot.phases[3].ints, (std::vector<int>{-1, 9, -1}));
  EXPECT_EQ(snapshot.phases[2].textCount, 2);
  EXPECT_EQ(snapshot.phases[2].texts, (std::vector<std::string>{"", ""}));
}

TEST(TakeSnapshot, GivesMinusOneForLinksOutsideTheChain) {
  SampleChain sample;
  Vp_Phase outside(Vp_Phase::kPhase3);
  sample.file->setParentPhase(&outside);
  sample.scan->setParentPhase(sample.pending);  // a later phase is found too
  sample.registry.setActivePhase(&outside);

  const Snapshot snapshot = takeSnapshot(sample.registry);
  EXPECT_EQ(snapshot.phases[2].parentPosition, -1);
  EXPECT_EQ(snapshot.phases[0].parentPosition, 3);
  EXPECT_EQ(snapshot.activePosition, -1);

  sample.registry.setActivePhase(nullptr);
  EXPECT_EQ(takeSnapshot(sample.registry).activePosition, -1);
}

// Phases outside the chain whose addresses lie between those of the
// chain's phases, where a search by address lands next to a chain phase.
TEST(TakeSnapshot, GivesMinusOneForPhasesOutsideTheChainAmongItsAddresses) {
  std::vector<std::unique_ptr<Vp_Phase>> made(7);
  for (std::unique_ptr<Vp_Phase>& phase : made) phase = std::make_unique<Vp_Phase>();
  std::sort(made.begin(), made.end(), std::less<std::unique_ptr<Vp_Phase>>());
  // Even places form the chain, in address order, and the registry owns
  // them; each odd place is outside it, between two of them.
  Vp_ProgressCallbacks registry;
  std::vector<std::unique_ptr<Vp_Phase>> outside;
  Vp_Phase* last = nullptr;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (i % 2 == 1) {
      outside.push_back(std::move(made[i]));
      continue;
    }
    Vp_Phase* phase = made[i].release();
    if (last == nullptr) {
      registry.setStartingPhase(phase);
    } else {
      last->setNext(phase);
    }
    last = phase;
  }
  registry.setLastPhase(last);
  Vp_Phase* chain = registry.getStartingPhase();
  for (Vp_Phase* phase = chain; phase != nullptr; phase = phase->getNext()) {
    phase->setParentPhase(outside[0].get());
  }
  chain->getNext()->setParentPhase(outside[1].get());
  chain->setParentPhase(chain->getNext());
  registry.setActivePhase(outside[2].get());

  const Snapshot snapshot = takeSnapshot(registry);
  registry.clearCallbacksMemory();
  ASSERT_EQ(snapshot.phases.size(), 4u);
  EXPECT_EQ(snapshot.phases[0].parentPosition, 1);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(snapshot.phases[i].parentPosition, -1) << i;
  EXPECT_EQ(snapshot.activePosition, -1);
}

TEST(TakeSnapshot, ReadsAnEmptyChain) {
  Vp_ProgressCallbacks registry;
  Vp_Phase outside;
  registry.setActivePhase(&outside);
  const Snapshot snapshot = takeSnapshot(registry);
  EXPECT_TRUE(snapshot.phases.empty());
  EXPECT_EQ(snapshot.activePosition, -1);
  EXPECT_NE(snapshot.takenAt, std::chrono::system_clock::time_point{});
}

// The walk starts at the head whatever the cursor stood on.
TEST(TakeSnapshot, StartsAtTheHeadWhereverTheCursorStands) {
  SampleChain sample;
  sample.registry.setIterationPhase(sample.file);
  const Snapshot snapshot = takeSnapshot(sample.registry);
  ASSERT_EQ(snapshot.phases.size(), 4u);
  EXPECT_EQ(snapshot.phases[0].id, 1);
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
