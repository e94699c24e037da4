// One scenario that reaches every allocating operation of the library runs
// again and again, with the host's operator new failing at its 1st, 2nd, 3rd,
// ... allocation, until a run needs no failure.  Each run must end with
// counts and fields that match what was stored and with nothing leaked.
//
// Allocations inside a watch would shift the numbering, so the expectations
// are built before the watch starts and checked without allocating.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_hooks.h"
#include "vorpa.h"

namespace {

using alloc_hooks::Watch;

// What one information list must hold: its count and its fields' values.
template <class T>
struct ExpectedList {
  ExpectedList() { values.reserve(8); }
  void append(T value) {
    values.push_back(value);
    count = count > 0 ? count + 1 : 1;
  }
  void empty() {
    values.clear();
    count = 0;
  }
  // The element a copy-out gives at index i.
  T element(int i) const {
    const auto index = static_cast<std::size_t>(i);
    return index < values.size() ? values[index] : T{};
  }
  int count = -1;
  std::vector<T> values;
};

struct ExpectedPhase {
  ExpectedList<int> ints;
  ExpectedList<double> doubles;
  ExpectedList<const char*> texts;
  long nodes() const {
    return static_cast<long>(ints.values.size() + doubles.values.size() + texts.values.size());
  }
};

bool same(int actual, int expected) { return actual == expected; }
bool same(double actual, double expected) { return actual == expected; }
bool same(const char* actual, const char* expected) {
  return std::strcmp(actual, expected == nullptr ? "" : expected) == 0;
}

void release(int* array, int /*count*/) { delete[] array; }
void release(double* array, int /*count*/) { delete[] array; }
void release(char** array, int count) {
  for (int i = 0; i < count; ++i) delete[] array[i];
  delete[] array;
}

// A copy-out: null if its allocation failed or the count is not positive,
// else exactly the expected elements.  Frees the array.
template <class Element, class T>
void expectCopy(Element* array, const ExpectedList<T>& expected, bool failed) {
  if (failed || expected.count <= 0) {
    EXPECT_EQ(array, nullptr);
    return;
  }
  ASSERT_NE(array, nullptr);
  for (int i = 0; i < expected.count; ++i) {
    EXPECT_TRUE(same(array[i], expected.element(i))) << "element " << i;
  }
  release(array, expected.count);
}

// A query on a phase that exists: found, and count 0 with no array if the
// copy failed.
template <class Element, class T>
void expectQuery(bool found, int count, Element* array, const ExpectedList<T>& expected,
                 bool failed) {
  EXPECT_TRUE(found);
  EXPECT_EQ(count, failed ? 0 : expected.count);
  expectCopy(array, expected, failed);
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
        empty_(""),
        longest_(255, 'l'),
        tooLong_(300, 't'),
        tooLongStored_(255, 't'),
        bee_("bee") {
    a_->setTotal(100);
    a_->setNumProcessed(40);
    b_->setTotal(7);
    b_->setNumProcessed(3);
    a_->setNext(b_);
    registry_.setStartingPhase(a_);
    registry_.setLastPhase(b_);
    registry_.setActivePhase(b_);
  }

  void play(const Watch& watch, long failAt) {
    const auto step = [&] { return Step(watch, failAt); };
    appendInt(step(), *a_, a_expected_, 4);
    appendInt(step(), *a_, a_expected_, 5);
    appendDouble(step(), *a_, a_expected_, 0.5);
    appendText(step(), *a_, a_expected_, empty_, empty_);
    appendText(step(), *a_, a_expected_, longest_, longest_);
    appendText(step(), *a_, a_expected_, tooLong_, tooLongStored_);
    appendInt(step(), *b_, b_expected_, 9);
    appendText(step(), *b_, b_expected_, bee_, bee_);

    // Two more doubles than fields: the copies are padded.
    a_->setNumDoubleInfoFields(3);
    a_expected_.doubles.count = 3;

    copyOuts(watch, failAt);
    queries(watch, failAt);

    resetInts(step(), *a_, a_expected_, 100, 40);
    Step abort = step();
    b_->setAbortInfo();
    b_expected_.doubles.empty();
    b_expected_.texts.empty();
    expectIntReset(abort, *b_, b_expected_, 7, 3);
    EXPECT_EQ(b_->getPhaseStatus(), Vp_Phase::kStatusAborted);
    expectCounts(*b_, b_expected_);
  }

  // Reads every list back outside any watch.
  void expectStoredContents() {
    for (auto [phase, expected] : {std::pair{a_, &a_expected_}, std::pair{b_, &b_expected_}}) {
      expectCounts(*phase, *expected);
      expectCopy(phase->getIntFieldsOfInfo(), expected->ints, false);
      expectCopy(phase->getDoubleFieldsOfInfo(), expected->doubles, false);
      expectCopy(phase->getStringFieldsOfInfo(), expected->texts, false);
    }
  }

  long expectedNodes() const { return a_expected_.nodes() + b_expected_.nodes(); }

  void tearDown() { EXPECT_TRUE(registry_.clearCallbacksMemory()); }

 private:
  static void expectCounts(Vp_Phase& phase, const ExpectedPhase& expected) {
    EXPECT_EQ(phase.getNumIntInfoFields(), expected.ints.count);
    EXPECT_EQ(phase.getNumDoubleInfoFields(), expected.doubles.count);
    EXPECT_EQ(phase.getNumStringInfoFields(), expected.texts.count);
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
  static void appendText(Step step, Vp_Phase& phase, ExpectedPhase& expected, std::string& text,
                         const std::string& stored) {
    phase.addInStringFieldOfInfo(text.data());
    if (!step.failed()) expected.texts.append(stored.c_str());
    expectCounts(phase, expected);
  }

  // The int list after a reset whose append number step.failingAllocation()
  // may have failed: the values stored before it, in order.
  static void expectIntReset(Step step, Vp_Phase& phase, ExpectedPhase& expected, int total,
                             int processed) {
    const long kept = step.failed() ? step.failingAllocation() - 1 : 3;
    expected.ints.empty();
    const int refill[] = {-1, total, processed};
    for (long i = 0; i < kept; ++i) expected.ints.append(refill[i]);
    expectCounts(phase, expected);
  }
  static void resetInts(Step step, Vp_Phase& phase, ExpectedPhase& expected, int total,
                        int processed) {
    phase.resetIntFieldsOfInfo();
    expectIntReset(step, phase, expected, total, processed);
  }

  void copyOuts(const Watch& watch, long failAt) {
    {
      Step step(watch, failAt);
      int* ints = a_->getIntFieldsOfInfo();
      expectCopy(ints, a_expected_.ints, step.failed());
    }
    {
      Step step(watch, failAt);
      double* doubles = a_->getDoubleFieldsOfInfo();
      expectCopy(doubles, a_expected_.doubles, step.failed());
    }
    {
      Step step(watch, failAt);
      char** texts = a_->getStringFieldsOfInfo();
      expectCopy(texts, a_expected_.texts, step.failed());
    }
  }

  void queries(const Watch& watch, long failAt) {
    const auto byId = [this](Vp_ProgressCallbacks::Id id, auto& array) {
      int count = -1;
      const bool found = registry_.getInformation(id, count, array);
      return std::pair{found, count};
    };
    const auto iterated = [this](auto& array) {
      int count = -1;
      const bool found = registry_.getIteratedPhaseInformation(count, array);
      return std::pair{found, count};
    };
    {
      Step step(watch, failAt);
      int* ints = nullptr;
      const auto [found, count] = byId(Vp_ProgressCallbacks::kId2, ints);
      expectQuery(found, count, ints, a_expected_.ints, step.failed());
    }
    {
      Step step(watch, failAt);
      double* doubles = nullptr;
      const auto [found, count] = byId(Vp_ProgressCallbacks::kId2, doubles);
      expectQuery(found, count, doubles, a_expected_.doubles, step.failed());
    }
    {
      Step step(watch, failAt);
      char** texts = nullptr;
      const auto [found, count] = byId(Vp_ProgressCallbacks::kId10, texts);
      expectQuery(found, count, texts, b_expected_.texts, step.failed());
    }
    registry_.initializeIteration();
    {
      Step step(watch, failAt);
      char** texts = nullptr;
      const auto [found, count] = iterated(texts);
      expectQuery(found, count, texts, a_expected_.texts, step.failed());
    }
    EXPECT_TRUE(registry_.iterateToNextPhase());
    {
      Step step(watch, failAt);
      int* ints = nullptr;
      const auto [found, count] = iterated(ints);
      expectQuery(found, count, ints, b_expected_.ints, step.failed());
    }
    {
      Step step(watch, failAt);
      double* doubles = nullptr;
      const auto [found, count] = iterated(doubles);
      expectQuery(found, count, doubles, b_expected_.doubles, step.failed());
    }
  }

  Vp_Phase* a_;
  Vp_Phase* b_;
  Vp_ProgressCallbacks registry_;
  ExpectedPhase a_expected_;
  ExpectedPhase b_expected_;
  std::string empty_, longest_, tooLong_, tooLongStored_, bee_;
};

TEST(AllocationSweep, EveryFailingAllocationLeavesTrueCountsAndLeaksNothing) {
  constexpr long kMaxRuns = 200;
  long failAt = 1;
  long allocationsOfACleanRun = -1;
  for (; failAt <= kMaxRuns; ++failAt) {
    SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
    SweepRun run;
    bool failed = false;
    long held = 0;
    {
      Watch watch(failAt);
      run.play(watch, failAt);
      watch.stop();
      failed = watch.failed();
      held = watch.live();
      if (!failed) allocationsOfACleanRun = watch.allocations();
    }
    EXPECT_EQ(held, run.expectedNodes());  // failed copies and appends left nothing behind
    run.expectStoredContents();
    Watch teardown;
    run.tearDown();
    teardown.stop();
    EXPECT_EQ(teardown.frees(), held + 2);  // every node, then the two phases
    if (!failed) break;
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
