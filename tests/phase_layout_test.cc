// SPDX-License-Identifier: MIT
// Hosts allocate phases with their own new, so size, alignment and member
// offsets are part of the binary interface.

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "abi_layout.h"
#include "vorpa.h"

// Holds the layout of Vp_Phase fixed, at compile time through assertions and at run time by
// writing through the setters and reading the raw bytes back as PhaseBytes. PhaseStorage fills its
// bytes with 0xAB before it constructs a phase, so a member the constructor skips cannot pass for
// an initial value. The storage outlives the phase in it, which lets a test look at what the
// destructor wrote. The enums must be int-sized because PhaseBytes reads the id and status as int.
static_assert(std::is_same<std::underlying_type<Vp_Phase::Enum>::type, int>::value, "");
static_assert(std::is_same<std::underlying_type<Vp_Phase::Status>::type, int>::value, "");
static_assert(std::is_standard_layout<Vp_Phase>::value, "");
// A virtual function would add a hidden pointer to the object and move the members behind it.
static_assert(!std::is_polymorphic<Vp_Phase>::value, "");

#if UINTPTR_MAX == UINT64_MAX
// Seven ints take 28 bytes, 4 bytes of padding align the first pointer at 32, and five pointers of
// 8 bytes end at 72.
static_assert(sizeof(Vp_Phase) == 72, "LP64 size of Vp_Phase");
static_assert(alignof(Vp_Phase) == 8, "LP64 alignment of Vp_Phase");
static_assert(offsetof(PhaseBytes, intInfo) == 32, "");
static_assert(offsetof(PhaseBytes, parent) == 64, "");
#endif

// The state of a newly constructed phase with the given id, member by member.
static void expectInitialState(const PhaseBytes& b, int id) {
  EXPECT_EQ(b.phaseId, id);
  // The number is written out instead of kStatusInitial, so a renumbered enum fails here.
  EXPECT_EQ(b.phaseStatus, 5);
  EXPECT_EQ(b.total, -1);
  EXPECT_EQ(b.numProcessed, -1);
  EXPECT_EQ(b.numIntInfoFields, -1);
  EXPECT_EQ(b.numDoubleInfoFields, -1);
  EXPECT_EQ(b.numStringInfoFields, -1);
  EXPECT_EQ(b.intInfo, nullptr);
  EXPECT_EQ(b.doubleInfo, nullptr);
  EXPECT_EQ(b.stringInfo, nullptr);
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(b.parent, nullptr);
}

TEST(PhaseLayout, ConstructionWritesEveryMemberAtItsOffset) {
  PhaseStorage storage;
  storage.construct();
  expectInitialState(storage.bytes(), 21);
  // The storage is filled with 0xAB again before this construction, so the values of the first
  // phase cannot satisfy the checks.
  storage.construct(Vp_Phase::kPhase7);
  expectInitialState(storage.bytes(), 7);
}

TEST(PhaseLayout, SettersWriteTheirOwnMember) {
  PhaseStorage storage;
  Vp_Phase* phase = storage.construct();
  Vp_Phase next;
  Vp_Phase parent;
  // Each member gets its own repeated digit, so a write to the wrong offset shows which setter
  // made it.
  phase->setPhaseId(static_cast<Vp_Phase::Enum>(0x11111111));
  phase->setPhaseStatus(static_cast<Vp_Phase::Status>(0x22222222));
  phase->setTotal(0x33333333);
  phase->setNumProcessed(0x44444444);
  phase->setNext(&next);
  phase->setParentPhase(&parent);
  PhaseBytes b = storage.bytes();
  EXPECT_EQ(b.phaseId, 0x11111111);
  EXPECT_EQ(b.phaseStatus, 0x22222222);
  EXPECT_EQ(b.total, 0x33333333);
  EXPECT_EQ(b.numProcessed, 0x44444444);
  EXPECT_EQ(b.numIntInfoFields, -1);
  EXPECT_EQ(b.next, &next);
  EXPECT_EQ(b.parent, &parent);
}

TEST(PhaseLayout, DestructorWritesTheDefaultStateAndReleasesNothing) {
  PhaseStorage storage;
  Vp_Phase* phase = storage.construct(Vp_Phase::kPhase3);
  Vp_Phase next;
  Vp_Phase parent;
  parent.setTotal(9);
  phase->setPhaseStatus(Vp_Phase::kStatus1);
  phase->setTotal(100);
  phase->setNumProcessed(40);
  phase->setNext(&next);
  phase->setParentPhase(&parent);
  // These setters change the counts without making nodes, so the destructor call below leaves no
  // memory behind.
  phase->setNumIntInfoFields(4);
  phase->setNumDoubleInfoFields(5);
  phase->setNumStringInfoFields(6);
  phase->~Vp_Phase();

  // The id is back at the default 21, not at the 3 the phase was constructed with.
  expectInitialState(storage.bytes(), 21);
  // The linked phases are untouched.
  EXPECT_EQ(parent.getTotal(), 9);
  EXPECT_EQ(next.getPhaseStatus(), Vp_Phase::kStatusInitial);
}

TEST(PhaseLayout, InformationCountsAndListHeadsSitAtTheirOffsets) {
  PhaseStorage storage;
  Vp_Phase* phase = storage.construct();
  phase->setNumIntInfoFields(0x55555555);
  phase->setNumDoubleInfoFields(0x66666666);
  phase->setNumStringInfoFields(0x77777777);
  PhaseBytes b = storage.bytes();
  EXPECT_EQ(b.numIntInfoFields, 0x55555555);
  EXPECT_EQ(b.numDoubleInfoFields, 0x66666666);
  EXPECT_EQ(b.numStringInfoFields, 0x77777777);
  // A count set by hand leaves the list head null; it takes an append to set it.
  EXPECT_EQ(b.intInfo, nullptr);

  // The lists are filled in the order of their heads in memory, and the neighbour behind is
  // checked to be still null each time.
  phase->addInIntFieldOfInfo(1);
  EXPECT_NE(storage.bytes().intInfo, nullptr);
  EXPECT_EQ(storage.bytes().doubleInfo, nullptr);
  phase->addInDoubleFieldOfInfo(1.0);
  EXPECT_NE(storage.bytes().doubleInfo, nullptr);
  EXPECT_EQ(storage.bytes().stringInfo, nullptr);
  char text[] = "t";
  phase->addInStringFieldOfInfo(text);
  EXPECT_NE(storage.bytes().stringInfo, nullptr);
  EXPECT_EQ(storage.bytes().next, nullptr);
  // The nodes must go first, because the destructor nulls the list heads without freeing what they
  // point to.
  phase->clearMemory();
  phase->~Vp_Phase();
}
