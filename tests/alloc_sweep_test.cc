// SPDX-License-Identifier: MIT
// One scenario that reaches every allocating operation of the library runs
// again and again, with the host's operator new failing at its 1st, 2nd, 3rd,
// ... allocation, until a run needs no failure.  Each run must end with
// counts and fields that match what was stored and with nothing leaked.
//
// Allocations inside a watch would shift the numbering, so the expectations
// are built before the watch starts and checked without allocating.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "alloc_hooks.h"
#include "info_lists.h"
#include "reference_model.h"
#include "vorpa.h"

namespace {

using alloc_hooks::Watch;

using ExpectedPhase = vorpa_model::Phase;

// The model of a phase with room for every field the scenario appends, so
// that keeping it up to date inside a watch allocates nothing.
ExpectedPhase expectedPhase(int id, int total, int processed) {
  ExpectedPhase phase(id);
  phase.total = total;
  phase.processed = processed;
  forEachList([&phase](auto list) { decltype(list)::modelList(phase).values.reserve(8); });
  return phase;
}

// A copy-out: null if its allocation failed or the count is not positive,
// else exactly the expected elements.  Frees the array.
template <class List>
void expectCopy(typename List::Element* array,
                const vorpa_model::List<typename List::Value>& expected, bool failed) {
  if (failed || expected.count <= 0) {
    EXPECT_EQ(array, nullptr);
    return;
  }
  ASSERT_NE(array, nullptr);
  for (int i = 0; i < expected.count; ++i) {
    EXPECT_TRUE(expected.element(i) == array[i]) << "element " << i;
  }
  List::release(array, expected.count);
}

// Where the failing allocation fell relative to one operation.
class Step {
 public:
  Step(const Watch& watch, long failAt)
      : watch_(watch),
        failAt_(failAt),
        allocationsBefore_(watch.allocations()),
        failedBefore_(watch.failed()) {}
  bool failed() const { return !failedBefore_ && watch_.failed(); }
  // 1-based number, within this operation, of the allocation that failed.
  long failingAllocation() const { return failAt_ - allocationsBefore_; }

 private:
  const Watch& watch_;
  long failAt_;
  long allocationsBefore_;
  bool failedBefore_;
};

// Phases A (public id 2) and B (public id 10), chained A -> B in a registry
// whose active phase is B.
class SweepRun {
 public:
  SweepRun()
      : a_(new Vp_Phase(Vp_Phase::kPhase2)),
        b_(new Vp_Phase(Vp_Phase::kPhase12)),
        a_expected_(expectedPhase(Vp_Phase::kPhase2, 100, 40)),
        b_expected_(expectedPhase(Vp_Phase::kPhase12, 7, 3)),
        longest_(255, 'l'),
        tooLong_(300, 't'),
        bee_("bee") {
    for (auto [phase, expected] : {std::pair{a_, &a_expected_}, std::pair{b_, &b_expected_}}) {
      phase->setTotal(expected->total);
      phase->setNumProcessed(expected->processed);
    }
    a_->setNext(b_);
    registry_.setStartingPhase(a_);
    registry_.setLastPhase(b_);
    registry_.setActivePhase(b_);
  }

  // Plays the scenario once; its texts are handed over to the model.
  void play(const Watch& watch, long failAt) {
    const auto step = [&] { return Step(watch, failAt); };
    appendInt(step(), *a_, a_expected_, 4);
    appendInt(step(), *a_, a_expected_, 5);
    appendDouble(step(), *a_, a_expected_, 0.5);
    appendText(step(), *a_, a_expected_, empty_);
    appendText(step(), *a_, a_expected_, longest_);
    appendText(step(), *a_, a_expected_, tooLong_);
    appendInt(step(), *b_, b_expected_, 9);
    appendText(step(), *b_, b_expected_, bee_);

    // Two more doubles and texts than fields: the copies are padded, and a
    // padding text is allocated like any other, so it may fail too.
    a_->setNumDoubleInfoFields(3);
    a_expected_.doubles.setCount(3);
    a_->setNumStringInfoFields(5);
    a_expected_.texts.setCount(5);

    copyOuts(watch, failAt);
    queries(watch, failAt);

    resetInts(step(), *a_, a_expected_);
    Step abort = step();
    b_->setAbortInfo();
    b_expected_.doubles.clear();
    b_expected_.texts.clear();
    expectIntReset(abort, *b_, b_expected_);
    EXPECT_EQ(b_->getPhaseStatus(), Vp_Phase::kStatusAborted);
    expectCounts(*b_, b_expected_);
  }

  // Reads every list back outside any watch.
  void expectStoredContents() {
    for (auto [phase, expected] : {std::pair{a_, &a_expected_}, std::pair{b_, &b_expected_}}) {
      expectCounts(*phase, *expected);
      forEachList([phase = phase, expected = expected](auto list) {
        using List = decltype(list);
        expectCopy<List>(List::copy(*phase), List::modelList(*expected), false);
      });
    }
  }

  long expectedNodes() const {
    return static_cast<long>(a_expected_.nodeCount() + b_expected_.nodeCount());
  }

  void tearDown() { EXPECT_TRUE(registry_.clearCallbacksMemory()); }

 private:
  static void expectCounts(Vp_Phase& phase, const ExpectedPhase& expected) {
    forEachList([&](auto list) {
      using List = decltype(list);
      EXPECT_EQ(List::count(phase), List::modelList(expected).count) << List::kCountGetter;
    });
  }

  static void appendInt(Step step, Vp_Phase& phase, ExpectedPhase& expected, int value) {
    phase.addInIntFieldOfInfo(value);
    if (!step.failed()) expected.ints.append(value);
    expectCounts(phase, expected);
  }
  static void appendDouble(Step step, Vp_Phase& phase, ExpectedPhase& expected, double value) {
    phase.addInDoubleFieldOfInfo(value);
    if (!step.failed()) expected.doubles.append(value);
    expectCounts(phase, expected);
  }
  // The library reads the text in place; then it moves into the model,
  // which cuts it as the library does, without allocating.
  static void appendText(Step step, Vp_Phase& phase, ExpectedPhase& expected, std::string& text) {
    phase.addInStringFieldOfInfo(text.data());
    if (!step.failed()) expected.texts.append(std::move(text));
    expectCounts(phase, expected);
  }

  // The int list after a reset whose append number step.failingAllocation()
  // may have failed: the values stored before it, in order.
  static void expectIntReset(Step step, Vp_Phase& phase, ExpectedPhase& expected) {
    const long kept = step.failed() ? step.failingAllocation() - 1 : 3;
    const int refill[] = {-1, expected.total, expected.processed};
    expected.ints.clear();
    for (long i = 0; i < kept; ++i) expected.ints.append(refill[i]);
    expectCounts(phase, expected);
  }
  static void resetInts(Step step, Vp_Phase& phase, ExpectedPhase& expected) {
    phase.resetIntFieldsOfInfo();
    expectIntReset(step, phase, expected);
  }

  void copyOuts(const Watch& watch, long failAt) {
    forEachList([&](auto list) {
      using List = decltype(list);
      Step step(watch, failAt);
      typename List::Element* array = List::copy(*a_);
      expectCopy<List>(array, List::modelList(a_expected_), step.failed());
    });
  }

  // A query on a phase that exists, through the given call of the registry:
  // found, and count 0 with no array if the copy failed.
  template <class List, class Query>
  static void expectQuery(const Watch& watch, long failAt, const ExpectedPhase& answering,
                          Query query) {
    Step step(watch, failAt);
    typename List::Element* array = nullptr;
    int count = -1;
    const bool found = query(count, array);
    const vorpa_model::List<typename List::Value>& expected = List::modelList(answering);
    EXPECT_TRUE(found);
    EXPECT_EQ(count, step.failed() ? 0 : expected.count);
    expectCopy<List>(array, expected, step.failed());
  }

  void queries(const Watch& watch, long failAt) {
    const auto byId = [this](Vp_ProgressCallbacks::Id id) {
      return [this, id](int& count, auto*& array) {
        return registry_.getInformation(id, count, array);
      };
    };
    const auto iterated = [this](int& count, auto*& array) {
      return registry_.getIteratedPhaseInformation(count, array);
    };
    expectQuery<IntInfo>(watch, failAt, a_expected_, byId(Vp_ProgressCallbacks::kId2));
    expectQuery<DoubleInfo>(watch, failAt, a_expected_, byId(Vp_ProgressCallbacks::kId2));
    expectQuery<StringInfo>(watch, failAt, b_expected_, byId(Vp_ProgressCallbacks::kId10));
    registry_.initializeIteration();
    expectQuery<StringInfo>(watch, failAt, a_expected_, iterated);
    EXPECT_TRUE(registry_.iterateToNextPhase());
    expectQuery<IntInfo>(watch, failAt, b_expected_, iterated);
    expectQuery<DoubleInfo>(watch, failAt, b_expected_, iterated);
  }

  Vp_Phase* a_;
  Vp_Phase* b_;
  Vp_ProgressCallbacks registry_;
  ExpectedPhase a_expected_;
  ExpectedPhase b_expected_;
  std::string empty_, longest_, tooLong_, bee_;
};

// What one run of the scenario saw.
struct SweepResult {
  bool failed = false;   // whether the failing allocation was reached
  long allocations = 0;  // successful ones, within the watch
};

// Plays the scenario once with allocation failAt failing, then checks what
// it left and tears it down.
SweepResult sweepOnce(long failAt) {
  SweepRun run;
  SweepResult result;
  long held = 0;
  {
    Watch watch(failAt);
    run.play(watch, failAt);
    watch.stop();
    result.failed = watch.failed();
    result.allocations = watch.allocations();
    held = watch.live();
  }
  EXPECT_EQ(held, run.expectedNodes());  // failed copies and appends left nothing behind
  run.expectStoredContents();
  Watch teardown;
  run.tearDown();
  teardown.stop();
  EXPECT_EQ(teardown.frees(), held + 2);  // every node, then the two phases
  return result;
}

TEST(AllocationSweep, EveryFailingAllocationLeavesTrueCountsAndLeaksNothing) {
  constexpr long kMaxRuns = 200;
  long failAt = 1;
  long allocationsOfACleanRun = -1;
  for (; failAt <= kMaxRuns; ++failAt) {
    SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
    const SweepResult result = sweepOnce(failAt);
    if (!result.failed) {
      allocationsOfACleanRun = result.allocations;
      break;
    }
  }
  ASSERT_LE(failAt, kMaxRuns) << "the scenario kept reaching the failing allocation";
  // Each allocation of a clean run was the failing one in exactly one run.
  EXPECT_EQ(allocationsOfACleanRun, failAt - 1);
  // Eight appends, three copy-outs, five queries that copy and two resets
  // each allocate at least once.
  EXPECT_GE(allocationsOfACleanRun, 18);
  RecordProperty("allocations_swept", static_cast<int>(allocationsOfACleanRun));
}

}  // namespace
