// SPDX-License-Identifier: MIT
#include <climits>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "abi_layout.h"
#include "vorpa.h"

namespace {

using Registry = Vp_ProgressCallbacks;

// Pins the registry's memory layout and its behaviour: the zero state, the setters, the phase
// count, the id and status mappings, copying and destruction. The phases belong to the tests, and
// the registry only points at them, so a query on the active phase reads whatever that phase holds
// at that moment. Stored state is checked through the getters and, for the iteration pointer,
// through registryBytesOf(), which reads the object's raw bytes.
static_assert(std::is_same<std::underlying_type<Registry::Id>::type, int>::value, "");
static_assert(std::is_same<std::underlying_type<Registry::Status>::type, int>::value, "");
// Standard layout puts the first member at the object's own address. The count test relies on this
// when it copies an int straight over the start of a registry.
static_assert(std::is_standard_layout<Registry>::value, "");
static_assert(!std::is_polymorphic<Registry>::value, "");
#if UINTPTR_MAX == UINT64_MAX
// A 4-byte count, 4 bytes of padding and four 8-byte pointers make 40. The sum holds only with
// 64-bit pointers, hence the guard.
static_assert(sizeof(Registry) == 40, "LP64 size of Vp_ProgressCallbacks");
#endif

TEST(Registry, ConstructionGivesTheZeroState) {
  Registry registry;
  EXPECT_TRUE(registryBytesOf(&registry).isZeroState());
  EXPECT_EQ(registry.getNumPhases(), 0);
  EXPECT_EQ(registry.getStartingPhase(), nullptr);
  EXPECT_EQ(registry.getLastPhase(), nullptr);
  EXPECT_EQ(registry.getActivePhase(), nullptr);
}

// Three different phases are used so that two swapped offsets would show. The iteration pointer
// has to stay null, since none of these setters may write to it.
TEST(Registry, MembersSitAtTheirOffsets) {
  Vp_Phase a;
  Vp_Phase b;
  Vp_Phase c;
  Registry registry;
  registry.setNumPhases();
  registry.setStartingPhase(&a);
  registry.setLastPhase(&b);
  registry.setActivePhase(&c);
  const RegistryBytes bytes = registryBytesOf(&registry);
  EXPECT_EQ(bytes.numPhases, 1);
  EXPECT_EQ(bytes.startingPhase, &a);
  EXPECT_EQ(bytes.lastPhase, &b);
  EXPECT_EQ(bytes.activePhase, &c);
  EXPECT_EQ(bytes.iterationPhase, nullptr);
}

TEST(Registry, EachSetterStoresItsPointerAndTouchesNothingElse) {
  Vp_Phase a;
  Vp_Phase b;
  Registry registry;
  registry.setStartingPhase(&a);
  EXPECT_EQ(registry.getStartingPhase(), &a);
  EXPECT_EQ(registry.getLastPhase(), nullptr);
  EXPECT_EQ(registry.getActivePhase(), nullptr);
  // From here the pointers are set and then one is overwritten, so a setter that spilled into a
  // neighbouring member would change a value checked below.
  registry.setLastPhase(&b);
  registry.setActivePhase(&a);
  registry.setStartingPhase(&b);
  EXPECT_EQ(registry.getLastPhase(), &b);
  EXPECT_EQ(registry.getActivePhase(), &a);
  EXPECT_EQ(registryBytesOf(&registry).iterationPhase, nullptr);
  EXPECT_EQ(registry.getNumPhases(), 0);
  registry.setActivePhase(nullptr);
  EXPECT_EQ(registry.getActivePhase(), nullptr);
  EXPECT_EQ(a.getNext(), nullptr);  // the registry links nothing
}

TEST(Registry, PhaseCountRisesByOneAndStopsAtTheLargestInt) {
  Registry registry;
  registry.setNumPhases();
  registry.setNumPhases();
  registry.setNumPhases();
  EXPECT_EQ(registry.getNumPhases(), 3);
  // The setter takes no number and adds one per call, so the count is written into the object's
  // bytes to get near the limit.
  const int almostFull = INT_MAX - 1;
  std::memcpy(static_cast<void*>(&registry), &almostFull, sizeof almostFull);
  registry.setNumPhases();
  EXPECT_EQ(registry.getNumPhases(), INT_MAX);
  // One more increment would overflow a signed int, so the count has to stay at INT_MAX.
  registry.setNumPhases();
  EXPECT_EQ(registry.getNumPhases(), INT_MAX);
  EXPECT_TRUE(registry.clearCallbacksMemory());
  EXPECT_EQ(registry.getNumPhases(), 0);
}

struct Mapping {
  int internal;
  int expected;
};

// The active-phase queries and the cursor queries map through the same
// tables; each is checked on one phase that is both active and iterated.
class RegistryMapping : public ::testing::Test {
 protected:
  RegistryMapping() {
    registry_.setActivePhase(&phase_);
    registry_.setIterationPhase(&phase_);
  }
  // Declared before registry_, so the phase is built first and outlives the registry that points
  // at it.
  Vp_Phase phase_;
  Registry registry_;
};

TEST_F(RegistryMapping, PublicIdCoversEveryInternalId) {
  EXPECT_EQ(registry_.getPhaseId(), Registry::kIdOther);  // default id 21
  EXPECT_EQ(registry_.getIteratedPhaseId(), Registry::kIdOther);
  // Internal ids 8, 9 and 10 share the public id 8, so those from 11 to 20 come out two lower: 11
  // gives 9 and 20 gives 18. Anything outside 0 to 20, like 21 itself, gives 19.
  const Mapping table[] = {{INT_MIN, 19}, {-1, 19},     {0, 0},   {1, 1},   {2, 2},   {3, 3},
                           {4, 4},        {5, 5},       {6, 6},   {7, 7},   {8, 8},   {9, 8},
                           {10, 8},       {11, 9},      {12, 10}, {13, 11}, {14, 12}, {15, 13},
                           {16, 14},      {17, 15},     {18, 16}, {19, 17}, {20, 18}, {21, 19},
                           {22, 19},      {INT_MAX, 19}};
  for (const Mapping& m : table) {
    // Only the phase changes here. Both queries must follow it without the registry being set
    // again.
    phase_.setPhaseId(static_cast<Vp_Phase::Enum>(m.internal));
    EXPECT_EQ(registry_.getPhaseId(), m.expected) << "internal id " << m.internal;
    EXPECT_EQ(registry_.getIteratedPhaseId(), m.expected) << "internal id " << m.internal;
  }
}

TEST_F(RegistryMapping, PublicStatusCoversEveryStatus) {
  EXPECT_EQ(registry_.getPhaseStatus(), Registry::kStatusOther);  // never set
  EXPECT_EQ(registry_.getIteratedPhaseStatus(), Registry::kStatusOther);
  // Statuses 0 to 4 map to themselves; any other number, negative or large, falls to 5.
  const Mapping table[] = {{INT_MIN, 5}, {-1, 5}, {0, 0}, {1, 1}, {2, 2},
                           {3, 3},       {4, 4},  {5, 5}, {6, 5}, {INT_MAX, 5}};
  for (const Mapping& m : table) {
    phase_.setPhaseStatus(static_cast<Vp_Phase::Status>(m.internal));
    EXPECT_EQ(registry_.getPhaseStatus(), m.expected) << "status " << m.internal;
    EXPECT_EQ(registry_.getIteratedPhaseStatus(), m.expected) << "status " << m.internal;
  }
}

// The phase is changed after it was made active, so a registry that cached its values in
// setActivePhase() would still answer -1 for the total.
TEST(Registry, ActivePhaseQueriesReadThePhaseAfresh) {
  Vp_Phase phase(Vp_Phase::kPhase3);
  Registry registry;
  registry.setActivePhase(&phase);
  EXPECT_EQ(registry.getTotal(), -1);
  EXPECT_EQ(registry.getNumProcessed(), -1);
  phase.setTotal(100);
  phase.setNumProcessed(40);
  phase.setPhaseStatus(Vp_Phase::kStatus1);
  EXPECT_EQ(registry.getTotal(), 100);
  EXPECT_EQ(registry.getNumProcessed(), 40);
  EXPECT_EQ(registry.getPhaseStatus(), Registry::kStatus1);
  EXPECT_EQ(registry.getPhaseId(), Registry::kId3);
  phase.setTotal(-1);
  EXPECT_EQ(registry.getTotal(), -1);
}

// A null active phase is a valid state: the numbers come back as -1, and the status and id as
// their "other" values.
TEST(Registry, WithoutAnActivePhaseQueriesAnswerAsForAPhaseNeverSet) {
  Registry registry;
  EXPECT_EQ(registry.getTotal(), -1);
  EXPECT_EQ(registry.getNumProcessed(), -1);
  EXPECT_EQ(registry.getPhaseStatus(), Registry::kStatusOther);
  EXPECT_EQ(registry.getPhaseId(), Registry::kIdOther);
}

TEST(Registry, CopyAssignmentSharesThePhases) {
  // A phase of its own in each of the four places, so that a copy that
  // mixes two of them up shows.
  Vp_Phase a;
  Vp_Phase b;
  Vp_Phase c;
  Vp_Phase d;
  a.setNext(&b);
  b.setNext(&c);
  c.setNext(&d);
  Registry source;
  // Two calls give a count of 2 although the chain below has four phases: the count follows the
  // calls, not the links.
  source.setNumPhases();
  source.setNumPhases();
  source.setStartingPhase(&a);
  source.setLastPhase(&d);
  source.setActivePhase(&c);
  // Starting the iteration and stepping once leaves the cursor on b, the one place not yet taken:
  // start is a, active is c and last is d.
  source.initializeIteration();
  ASSERT_TRUE(source.iterateToNextPhase());
  ASSERT_EQ(registryBytesOf(&source).iterationPhase, &b);
  Registry copy;
  Registry& result = (copy = source);
  EXPECT_EQ(&result, &copy);
  EXPECT_EQ(copy.getNumPhases(), 2);
  EXPECT_EQ(copy.getStartingPhase(), &a);
  EXPECT_EQ(copy.getLastPhase(), &d);
  EXPECT_EQ(copy.getActivePhase(), &c);
  EXPECT_EQ(registryBytesOf(&copy).iterationPhase, &b);
  Registry& alias = copy;
  // Self-assignment has to keep the fields; an operator that cleared its target before copying
  // would lose them here.
  copy = alias;
  EXPECT_EQ(copy.getNumPhases(), 2);
  EXPECT_EQ(copy.getStartingPhase(), &a);
}

TEST(Registry, DestructorWritesTheZeroStateAndReleasesNoPhase) {
  // The storage outlives the registry built in it, so its bytes can still be read once the
  // destructor has run. Placement new needs the alignment given here.
  alignas(Registry) unsigned char storage[sizeof(Registry)];
  Vp_Phase* phase = new Vp_Phase(Vp_Phase::kPhase5);
  phase->setTotal(10);
  auto* registry = new (storage) Registry;
  registry->setNumPhases();
  registry->setStartingPhase(phase);
  registry->setLastPhase(phase);
  registry->setActivePhase(phase);
  registry->~Registry();
  EXPECT_TRUE(registryBytesOf(storage).isZeroState());
  EXPECT_EQ(phase->getPhaseId(), Vp_Phase::kPhase5);  // untouched, still the host's
  EXPECT_EQ(phase->getTotal(), 10);
  // The test still owns the phase; had the registry's destructor freed it, this would be a second
  // delete.
  delete phase;
}

}  // namespace
