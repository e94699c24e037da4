// SPDX-License-Identifier: MIT
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "info_list_traits.h"
#include "vorpa.h"

namespace {

using Registry = Vp_ProgressCallbacks;

// A chain A -> B -> C on the heap: A has internal id 3, B id 9 (public 8),
// C the default id 21 (public 19).  Each carries fields value(0), value(1)
// in every list, C one field more.  The registry frees them at teardown.
class ChainedRegistry : public ::testing::Test {
 protected:
  // The active phase is B, in the middle, so neither the start of a walk nor the end of the chain
  // can be mistaken for it.
  void SetUp() override {
    a_ = add(Vp_Phase::kPhase3, 2);
    b_ = add(Vp_Phase::kPhase9, 2);
    c_ = add(Vp_Phase::kPhaseDefault, 3);
    a_->setNext(b_);
    b_->setNext(c_);
    registry_.setStartingPhase(a_);
    registry_.setLastPhase(c_);
    registry_.setActivePhase(b_);
  }
  // Frees what the next links reach from the starting phase. A test that moves the start must put
  // it back, and a phase on the stack must not be on the chain at this point.
  void TearDown() override { registry_.clearCallbacksMemory(); }

  // The new phase belongs to no chain yet. The caller has to link it, or the teardown will not
  // reach it.
  Vp_Phase* add(Vp_Phase::Enum id, int fields) {
    auto* phase = new Vp_Phase(id);
    for (int i = 0; i < fields; ++i) {
      IntInfo::add(*phase, IntInfo::value(i));
      DoubleInfo::add(*phase, DoubleInfo::value(i));
      StringInfo::add(*phase, StringInfo::value(i));
    }
    registry_.setNumPhases();
    return phase;
  }

  Vp_Phase* a_ = nullptr;
  Vp_Phase* b_ = nullptr;
  Vp_Phase* c_ = nullptr;
  Registry registry_;
};

// Asks the same questions of both queries for each kind of list. The helpers byId and iterated
// start with outputs that no answer should leave in place, then pass them to take, which turns the
// raw array into an Answer and frees it. Tests therefore compare plain values and own no array,
// except where they call the registry directly.
template <class List>
class Query : public ChainedRegistry {
 protected:
  using Element = typename List::Element;
  using Values = std::vector<typename List::Value>;

  // What a query gave: its result, the count and the array's contents.
  struct Answer {
    bool found;
    int count;
    // Kept apart from the count because the array may be null with a count of 0 or -1, and it is
    // already freed when a test looks.
    bool null;
    Values values;
  };

  // Takes ownership of the array and releases it with the same count the query gave. A null array
  // is left alone, so a count of -1 starts no loop.
  static Answer take(bool found, int count, Element* array) {
    Answer answer{found, count, array == nullptr, {}};
    if (array != nullptr) {
      for (int i = 0; i < count; ++i) answer.values.push_back(List::toValue(array[i]));
      List::release(array, count);
    }
    return answer;
  }
  Answer byId(int id) {
    // Neither 77 nor the sentinel's address is a valid outcome here, so a query that returns
    // without writing its outputs is noticed.
    int count = 77;
    Element* array = &sentinel_;  // not the caller's to free: must be overwritten
    // The cast lets a test pass numbers outside the public ids, which the query itself has to
    // refuse.
    const bool found = registry_.getInformation(static_cast<Registry::Id>(id), count, array);
    return take(found, count, array);
  }
  Answer iterated() {
    int count = 77;
    Element* array = &sentinel_;
    const bool found = registry_.getIteratedPhaseInformation(count, array);
    return take(found, count, array);
  }
  // Builds the same sequence that add gives a phase, so n must match the number of its fields.
  static Values firstValues(int n) {
    Values values;
    for (int i = 0; i < n; ++i) values.push_back(List::value(i));
    return values;
  }

  // Only its address is used, as a non-null start value for the array pointer.
  Element sentinel_{};
};

TYPED_TEST_SUITE(Query, AllLists, ListName);

TYPED_TEST(Query, IdsOutsideOneToEighteenAreRefusedWithBothOutputsWritten) {
  // 19 is refused although C folds into it; 0 although internal id 0 would.
  this->a_->setPhaseId(Vp_Phase::kPhase0);
  // The list has both neighbours of the valid range, 0 and 19, and both ends of int.
  for (int id : {0, 19, -1, 20, 100, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(id);
    const auto answer = this->byId(id);
    EXPECT_FALSE(answer.found);
    EXPECT_EQ(answer.count, 0);
    EXPECT_TRUE(answer.null);
  }
}

// The search follows the next links from the starting phase and stops at the first phase whose
// internal id maps to the public id asked for.
TYPED_TEST(Query, TheFirstPhaseWithTheIdAnswersWithANewCopy) {
  const auto first = this->byId(3);
  EXPECT_TRUE(first.found);
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(first.values, this->firstValues(2));
  // B is internal id 9; C with internal 10 folds into the same public id 8.
  this->c_->setPhaseId(Vp_Phase::kPhase10);
  this->b_->addInIntFieldOfInfo(5);
  this->b_->addInDoubleFieldOfInfo(5.0);
  StringInfo::add(*this->b_, "5");
  const auto nearer = this->byId(8);
  EXPECT_TRUE(nearer.found);
  EXPECT_EQ(nearer.count, 3);                      // B's, not C's
  EXPECT_EQ(this->byId(8).values, nearer.values);  // a second, equal copy
}

TYPED_TEST(Query, AnIdNoPhaseHasIsNotFound) {
  // The public ids on the chain are 3, 8 and 19, so the search runs to the end without a match.
  const auto answer = this->byId(12);
  EXPECT_FALSE(answer.found);
  EXPECT_EQ(answer.count, 0);
  EXPECT_TRUE(answer.null);
  // Without a starting phase the query must still write 0 and null over both outputs.
  Registry empty;
  int count = 5;
  typename TypeParam::Element* array = &this->sentinel_;
  EXPECT_FALSE(empty.getInformation(Registry::kId3, count, array));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(array, nullptr);
}

TYPED_TEST(Query, AFoundPhaseWithoutFieldsGivesItsCountAndNoArray) {
  auto* bare = new Vp_Phase(Vp_Phase::kPhase14);  // count -1
  // The registry still names C as its last phase. The search finds the new phase anyway because it
  // goes by the next links, and so does the teardown that frees it.
  this->c_->setNext(bare);                        // behind the last phase
  auto answer = this->byId(12);
  EXPECT_TRUE(answer.found);
  // The count is passed on as stored, so a found phase may report -1. A caller must not use it as
  // an array size before checking the array.
  EXPECT_EQ(answer.count, -1);
  EXPECT_TRUE(answer.null);
  TypeParam::reset(*bare);
  answer = this->byId(12);
  EXPECT_TRUE(answer.found);
  // A reset gives the int list three fields and leaves the others at 0. The arguments are -1
  // because the total and processed number of this phase were never set.
  EXPECT_EQ(answer.count, static_cast<int>(TypeParam::afterReset(-1, -1).size()));
}

TYPED_TEST(Query, AbortInformationComesThroughTheQuery) {
  this->a_->setTotal(100);
  this->a_->setNumProcessed(40);
  this->a_->setAbortInfo();
  const auto answer = this->byId(3);
  // For the int list this is -1, 100, 40. For the other two it is empty, and the phase is still
  // found, with count 0 and no array.
  const auto expected = TypeParam::afterReset(100, 40);
  EXPECT_TRUE(answer.found);
  EXPECT_EQ(answer.count, static_cast<int>(expected.size()));
  EXPECT_EQ(answer.null, expected.empty());
  EXPECT_EQ(answer.values, expected);
  // Puts the cursor on A, the starting phase, so that the status read next is that of the aborted
  // phase.
  this->registry_.initializeIteration();
  EXPECT_EQ(this->registry_.getIteratedPhaseStatus(), Registry::kStatusAborted);
}

TYPED_TEST(Query, TheActivePhaseOutsideTheChainIsNeverReached) {
  Vp_Phase outside(Vp_Phase::kPhase5);
  TypeParam::add(outside, TypeParam::value(1));
  this->registry_.setActivePhase(&outside);
  // The registry's own id comes from the active phase, whether or not that phase is on the chain.
  EXPECT_EQ(this->registry_.getPhaseId(), Registry::kId5);
  EXPECT_FALSE(this->byId(5).found);
  this->registry_.initializeIteration();
  do {
    EXPECT_NE(this->registry_.getIterationPhase(), &outside);
  } while (this->registry_.iterateToNextPhase());
  // The registry frees chain phases only, so the node of this one has to be released here.
  outside.clearMemory();
}

TYPED_TEST(Query, IteratedInformationFollowsTheCursor) {
  this->registry_.initializeIteration();
  auto answer = this->iterated();
  EXPECT_TRUE(answer.found);
  EXPECT_EQ(answer.values, this->firstValues(2));
  // The cursor can be set straight to C without stepping over B.
  this->registry_.setIterationPhase(this->c_);
  answer = this->iterated();
  EXPECT_EQ(answer.count, 3);
  EXPECT_EQ(answer.values, this->firstValues(3));
  Vp_Phase bare;
  // The cursor also accepts a phase outside the chain. The query finds it because the cursor is
  // not null, and gives its count of -1.
  this->registry_.setIterationPhase(&bare);
  answer = this->iterated();
  EXPECT_TRUE(answer.found);
  EXPECT_EQ(answer.count, -1);
  EXPECT_TRUE(answer.null);
}

// The cursor is null until initializeIteration or setIterationPhase sets it. The query then
// returns false with count 0, unlike a phase without fields, which is found with -1.
TYPED_TEST(Query, ANullCursorReadsNoPhase) {
  EXPECT_EQ(this->registry_.getIterationPhase(), nullptr);
  const auto answer = this->iterated();
  EXPECT_FALSE(answer.found);
  EXPECT_EQ(answer.count, 0);
  EXPECT_TRUE(answer.null);
  EXPECT_EQ(this->registry_.getIteratedPhaseStatus(), Registry::kStatusOther);
  EXPECT_EQ(this->registry_.getIteratedPhaseId(), Registry::kIdOther);
}

TYPED_TEST(Query, NextLinksThatLoopBackStillEndTheSearch) {
  this->c_->setNext(this->b_);  // A -> B -> C -> B
  // An id that is not there is the hard case, since no match ends the walk and the search must
  // notice the loop itself.
  EXPECT_FALSE(this->byId(12).found);
  EXPECT_TRUE(this->byId(8).found);
  // Internal id 13 is public id 11. C is the last phase before the links turn back, so the search
  // must not give up before reaching it.
  this->c_->setPhaseId(Vp_Phase::kPhase13);
  const auto answer = this->byId(11);
  EXPECT_TRUE(answer.found);
  EXPECT_EQ(answer.count, 3);
  this->c_->setNext(this->c_);  // A -> B -> C -> C
  EXPECT_FALSE(this->byId(1).found);
  // Makes the chain straight again before the fixture tears it down.
  this->c_->setNext(nullptr);
}

TEST_F(ChainedRegistry, TheWalkVisitsEveryPhaseAndReportsEveryPublicId) {
  registry_.initializeIteration();
  EXPECT_EQ(registry_.getIterationPhase(), a_);
  EXPECT_EQ(registry_.getIteratedPhaseId(), Registry::kId3);
  EXPECT_TRUE(registry_.iterateToNextPhase());
  // B has internal id 9, which is reported as the public id 8.
  EXPECT_EQ(registry_.getIteratedPhaseId(), Registry::kId8);
  EXPECT_TRUE(registry_.iterateToNextPhase());
  EXPECT_EQ(registry_.getIterationPhase(), c_);
  EXPECT_EQ(registry_.getIteratedPhaseId(), Registry::kIdOther);  // 19: walked, never queried
  EXPECT_EQ(registry_.getIteratedPhaseStatus(), Registry::kStatusOther);
  // Stepping off the last phase returns false and leaves the cursor null. A further step does the
  // same and does not start over at A.
  EXPECT_FALSE(registry_.iterateToNextPhase());
  EXPECT_EQ(registry_.getIterationPhase(), nullptr);
  EXPECT_FALSE(registry_.iterateToNextPhase());
  EXPECT_EQ(registry_.getIterationPhase(), nullptr);
}

TEST_F(ChainedRegistry, TheCursorCanStartAnywhereAndStaysPutForQueries) {
  registry_.setIterationPhase(b_);
  int count = 0;
  int* ints = nullptr;
  // The query looks up A while the cursor stands on B, so a search that used the cursor as its own
  // position would move it.
  EXPECT_TRUE(registry_.getInformation(Registry::kId3, count, ints));
  delete[] ints;
  EXPECT_EQ(registry_.getIterationPhase(), b_);
  registry_.setStartingPhase(c_);  // moves no cursor
  EXPECT_EQ(registry_.getIterationPhase(), b_);
  // The teardown starts from here. If the start stayed at C, A and B would not be freed.
  registry_.setStartingPhase(a_);
  // From B there is one step to C, and the next one runs off the chain.
  EXPECT_TRUE(registry_.iterateToNextPhase());
  EXPECT_FALSE(registry_.iterateToNextPhase());
  registry_.setIterationPhase(nullptr);
  EXPECT_FALSE(registry_.iterateToNextPhase());
}

TEST_F(ChainedRegistry, TeardownAndCopyAssignmentCarryTheCursor) {
  registry_.initializeIteration();
  Registry copy;
  // The copy holds the same phase pointers and the same cursor, not phases of its own.
  copy = registry_;
  EXPECT_EQ(copy.getIterationPhase(), a_);
  // The phases are freed for both registries, so the copy is not read after this. The fixture's
  // teardown then finds an empty registry.
  registry_.clearCallbacksMemory();
  EXPECT_EQ(registry_.getIterationPhase(), nullptr);
}

TEST(Registry, AnEmptyRegistryHasNothingToWalk) {
  Registry registry;
  // With no starting phase the cursor is set to null, and a step from null reports false.
  registry.initializeIteration();
  EXPECT_EQ(registry.getIterationPhase(), nullptr);
  EXPECT_FALSE(registry.iterateToNextPhase());
}

// The reporting loop as hosts write it, over chains of several lengths.
class ReportingLoop : public ::testing::TestWithParam<int> {};

TEST_P(ReportingLoop, ReadsEachPhaseOnceInChainOrder) {
  const int length = GetParam();
  Registry registry;
  Vp_Phase* previous = nullptr;
  for (int i = 0; i < length; ++i) {
    // Ids 1 to 3 are the same inside and outside, so the loop below can be checked against i + 1.
    auto* phase = new Vp_Phase(static_cast<Vp_Phase::Enum>(i + 1));
    phase->addInIntFieldOfInfo(i * 10);
    if (previous == nullptr) registry.setStartingPhase(phase);
    if (previous != nullptr) previous->setNext(phase);
    previous = phase;
  }
  registry.setLastPhase(previous);

  std::vector<int> ids;
  std::vector<int> values;
  int trueSteps = 0;
  registry.initializeIteration();
  // The body of the do loop reads a phase before it tests anything, so an empty chain must be kept
  // out of it.
  if (registry.getIterationPhase() != nullptr) {
    do {
      ids.push_back(registry.getIteratedPhaseId());
      int count = 0;
      int* ints = nullptr;
      EXPECT_TRUE(registry.getIteratedPhaseInformation(count, ints));
      // Stops the test before ints[0] is read if the array does not hold one field.
      ASSERT_EQ(count, 1);
      values.push_back(ints[0]);
      delete[] ints;
      // The step off the last phase returns false, so three phases give two true steps. The loop
      // therefore ends on the null cursor and not on this result.
      trueSteps += registry.iterateToNextPhase() ? 1 : 0;
    } while (registry.getIterationPhase() != nullptr);
  }
  std::vector<int> expectedIds;
  std::vector<int> expectedValues;
  for (int i = 0; i < length; ++i) {
    expectedIds.push_back(i + 1);
    expectedValues.push_back(i * 10);
  }
  EXPECT_EQ(ids, expectedIds);
  EXPECT_EQ(values, expectedValues);
  EXPECT_EQ(trueSteps, length > 0 ? length - 1 : 0);
  registry.clearCallbacksMemory();
}

// Covers the empty chain, a chain whose first step already ends it, and one with a phase in the
// middle.
INSTANTIATE_TEST_SUITE_P(Chains, ReportingLoop, ::testing::Values(0, 1, 3));

}  // namespace
