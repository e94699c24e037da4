// SPDX-License-Identifier: MIT
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "abi_layout.h"
#include "vorpa.h"

namespace {

// Checks a phase on its own and in a family: plain values and links are stored as given, copy
// assignment shares the list nodes, and getCorrectPhase climbs the parent links. Links are bare
// pointers that own nothing and leave their target unchanged. After a copy two phases hold the
// same nodes, so clearMemory may run on one of them alone. The ancestor search is driven by a
// table of small families, some with parent links that form a loop.
TEST(Phase, SettersStoreAnyValueUnchanged) {
  // The range runs to both ends of int, since the setters neither clamp a value nor reject one
  // that names no id or status.
  for (int value : {INT_MIN, -5, -1, 0, 1, 21, 22, 1000, INT_MAX}) {
    SCOPED_TRACE(value);
    Vp_Phase phase;
    phase.setPhaseId(static_cast<Vp_Phase::Enum>(value));
    phase.setPhaseStatus(static_cast<Vp_Phase::Status>(value));
    phase.setTotal(value);
    phase.setNumProcessed(value);
    EXPECT_EQ(phase.getPhaseId(), value);
    EXPECT_EQ(phase.getPhaseStatus(), value);
    EXPECT_EQ(phase.getTotal(), value);
    EXPECT_EQ(phase.getNumProcessed(), value);
  }
}

TEST(Phase, EachLinkSetterLeavesTheOtherLinkAndTheTargetAlone) {
  Vp_Phase phase;
  Vp_Phase next(Vp_Phase::kPhase2);
  Vp_Phase parent(Vp_Phase::kPhase3);
  phase.setParentPhase(&parent);
  phase.setNext(&next);
  EXPECT_EQ(phase.getParentPhase(), &parent);
  EXPECT_EQ(phase.getNext(), &next);
  phase.setParentPhase(nullptr);
  EXPECT_EQ(phase.getNext(), &next);
  phase.setParentPhase(&parent);
  phase.setNext(nullptr);
  EXPECT_EQ(phase.getParentPhase(), &parent);
  // Linking is one-way: the target learns nothing of the phase that points to it.
  EXPECT_EQ(next.getNext(), nullptr);
  EXPECT_EQ(next.getParentPhase(), nullptr);
  EXPECT_EQ(parent.getNext(), nullptr);
  EXPECT_EQ(parent.getParentPhase(), nullptr);
}

// Source and target differ in every member before the copy, lists
// included, so that a member the copy leaves out shows.
TEST(Phase, CopyAssignmentCopiesEveryMemberShallowly) {
  Vp_Phase next;
  Vp_Phase parent;
  Vp_Phase source(Vp_Phase::kPhase12);
  source.setPhaseStatus(Vp_Phase::kStatus4);
  source.setTotal(100);
  source.setNumProcessed(40);
  source.setNext(&next);
  source.setParentPhase(&parent);
  source.addInIntFieldOfInfo(1);
  source.addInDoubleFieldOfInfo(2.0);
  source.addInDoubleFieldOfInfo(3.0);
  char text[] = "text";
  source.addInStringFieldOfInfo(text);
  // The count 4 goes with a single node. The target must therefore take over the stored count, as
  // counting the nodes would give 1.
  source.setNumStringInfoFields(4);

  Vp_Phase target(Vp_Phase::kPhase1);
  // The target's counts differ from the source's, but it has no nodes, so overwriting its list
  // heads loses no memory.
  target.setNumIntInfoFields(7);
  target.setNumDoubleInfoFields(8);
  target.setNumStringInfoFields(9);
  // The list heads are read from the raw bytes, to be compared as addresses with those of the
  // target.
  const PhaseBytes s = bytesOf(&source);

  Vp_Phase& result = (target = source);
  EXPECT_EQ(&result, &target);
  const PhaseBytes t = bytesOf(&target);
  EXPECT_EQ(t.phaseId, 12);
  EXPECT_EQ(t.phaseStatus, 4);
  EXPECT_EQ(t.total, 100);
  EXPECT_EQ(t.numProcessed, 40);
  EXPECT_EQ(t.numIntInfoFields, 1);
  EXPECT_EQ(t.numDoubleInfoFields, 2);
  EXPECT_EQ(t.numStringInfoFields, 4);
  EXPECT_EQ(t.intInfo, s.intInfo);
  EXPECT_EQ(t.doubleInfo, s.doubleInfo);
  EXPECT_EQ(t.stringInfo, s.stringInfo);
  EXPECT_NE(t.stringInfo, nullptr);
  EXPECT_EQ(t.next, &next);
  EXPECT_EQ(t.parent, &parent);
  // From here on the target's list heads point to freed nodes. Its destructor does not follow
  // them.
  source.clearMemory();  // only one of the two may release the shared nodes
}

TEST(Phase, CopyAssignmentSharesTheSourceNodes) {
  Vp_Phase source;
  source.addInIntFieldOfInfo(5);
  source.addInDoubleFieldOfInfo(2.5);
  Vp_Phase copy;
  copy = source;
  EXPECT_EQ(bytesOf(&copy).intInfo, bytesOf(&source).intInfo);
  EXPECT_EQ(bytesOf(&copy).doubleInfo, bytesOf(&source).doubleInfo);
  EXPECT_EQ(copy.getNumIntInfoFields(), 1);
  // The array is new even though the nodes are shared, so deleting it leaves both phases as they
  // were.
  int* ints = copy.getIntFieldsOfInfo();
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(ints[0], 5);
  delete[] ints;
  source.clearMemory();  // only one of the two may release the shared nodes
}

TEST(Phase, SelfAssignmentChangesNothing) {
  Vp_Phase next;
  Vp_Phase phase(Vp_Phase::kPhase9);
  phase.setTotal(8);
  phase.setNext(&next);
  Vp_Phase& alias = phase;
  // The alias refers to phase itself, so source and target are one object, and its values and link
  // must survive.
  phase = alias;
  EXPECT_EQ(phase.getPhaseId(), 9);
  EXPECT_EQ(phase.getTotal(), 8);
  EXPECT_EQ(phase.getNext(), &next);
}

// A family of phases: status[i] is phase i's status, parent[i] the index of
// its parent (-1 for none).  The search starts at phase 0; expected is the
// index of the answer, -1 for null.
struct AncestorCase {
  // Used as the suffix of the test name, so it must be unique and made of letters and digits.
  const char* name;
  std::vector<int> status;
  // Must be as long as status, because the test reads both with the same index.
  std::vector<int> parent;
  int expected;
};

// Makes a failure print the name of the case instead of the raw bytes of the struct.
void PrintTo(const AncestorCase& c, std::ostream* os) { *os << c.name; }

class CorrectPhase : public ::testing::TestWithParam<AncestorCase> {};

TEST_P(CorrectPhase, FindsTheNearestAncestorNotPassedOver) {
  const AncestorCase& c = GetParam();
  // The vector gets its full size before any link is set. Growing it later could move the phases
  // and leave the parent pointers dangling.
  std::vector<Vp_Phase> phases(c.status.size());
  for (std::size_t i = 0; i < phases.size(); ++i) {
    phases[i].setPhaseStatus(static_cast<Vp_Phase::Status>(c.status[i]));
    // A parent may have a higher index and no status yet. Just its address is needed here, and the
    // search runs after the loop.
    if (c.parent[i] >= 0) phases[i].setParentPhase(&phases[static_cast<std::size_t>(c.parent[i])]);
  }
  Vp_Phase* expected = c.expected < 0 ? nullptr : &phases[static_cast<std::size_t>(c.expected)];
  EXPECT_EQ(phases[0].getCorrectPhase(), expected);
  // The search reads only; nothing changed.
  for (std::size_t i = 0; i < phases.size(); ++i) {
    EXPECT_EQ(phases[i].getPhaseStatus(), c.status[i]);
  }
}

// Status 2 is passed over and other values stop the search, even -2. In StopsAtTheNearest phase 1
// has status 2 and is skipped, so phase 2 with status 4 is the answer. The status of the start
// counts only if a loop leads back to it: ParentIsItselfRunning answers with phase 0. In
// LongTailIntoLoopAllPassedOver the links run from 0 to 8 and back to 3, and the search must end
// with null.
INSTANTIATE_TEST_SUITE_P(
    Chains, CorrectPhase,
    ::testing::Values(AncestorCase{"NoParent", {1}, {-1}, -1},
                      AncestorCase{"NoParentOwnStatusIgnored", {2}, {-1}, -1},
                      AncestorCase{"OwnStatusPassedOverParentRunning", {2, 1}, {1, -1}, 1},
                      AncestorCase{"ParentJustConstructed", {0, 5}, {1, -1}, 1},
                      AncestorCase{"ParentPassedOverGrandparentZero", {0, 2, 0}, {1, 2, -1}, 2},
                      AncestorCase{"AncestorsAllPassedOver", {1, 2, 2, 2}, {1, 2, 3, -1}, -1},
                      AncestorCase{"OutOfRangeStatusIsNotPassedOver", {1, -2}, {1, -1}, 1},
                      AncestorCase{"StopsAtTheNearest", {1, 2, 4, 0}, {1, 2, 3, -1}, 2},
                      // Parent links that loop back: the search must still end.
                      AncestorCase{"ParentIsItselfPassedOver", {2}, {0}, -1},
                      AncestorCase{"ParentIsItselfRunning", {1}, {0}, 0},
                      AncestorCase{"LoopOfTwoAllPassedOver", {1, 2, 2}, {1, 2, 1}, -1},
                      AncestorCase{"LongTailIntoLoopAllPassedOver",
                                   {1, 2, 2, 2, 2, 2, 2, 2, 2},
                                   {1, 2, 3, 4, 5, 6, 7, 8, 3},
                                   -1},
                      AncestorCase{"LoopWithOneRunningPhaseDeepInside",
                                   {1, 2, 2, 2, 2, 2, 2, 4},
                                   {1, 2, 3, 4, 5, 6, 7, 2},
                                   7},
                      AncestorCase{"WholeFamilyIsOneLoop", {2, 2, 2, 2, 2}, {1, 2, 3, 4, 0}, -1}),
    [](const ::testing::TestParamInfo<AncestorCase>& param) { return param.param.name; });

}  // namespace
