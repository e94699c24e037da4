// SPDX-License-Identifier: MIT
// Allocation through the host's global operator new: exact sizes, exact
// releases, and no exception or lying count when memory runs out.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_hooks.h"
#include "info_list_traits.h"
#include "vorpa.h"

namespace {

using alloc_hooks::Watch;
using Sizes = std::vector<std::size_t>;

// A phase with three ints, two doubles and the texts "", "abc" and a text of
// 255 characters.
class FilledPhase : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int v : {4, 5, 6}) phase_.addInIntFieldOfInfo(v);
    for (double v : {0.25, 0.5}) phase_.addInDoubleFieldOfInfo(v);
    for (const std::string& t : {std::string(), std::string("abc"), std::string(255, 'z')}) {
      StringInfo::add(phase_, t);
    }
  }
  // This also runs after the test that has already cleared the phase, so clearing an emptied phase
  // must be harmless.
  void TearDown() override { phase_.clearMemory(); }

  Vp_Phase phase_;
};

TEST_F(FilledPhase, CopyOutsAllocateExactlyTheArrayAndEachText) {
  {
    Watch watch;
    int* ints = phase_.getIntFieldsOfInfo();
    // The watch stops before the comparison because building the expected vector allocates too and
    // could otherwise end up among the recorded sizes.
    watch.stop();
    EXPECT_EQ(watch.sizes(), (Sizes{3 * sizeof(int)}));
    delete[] ints;
  }
  {
    Watch watch;
    double* doubles = phase_.getDoubleFieldsOfInfo();
    watch.stop();
    EXPECT_EQ(watch.sizes(), (Sizes{2 * sizeof(double)}));
    delete[] doubles;
  }
  {
    Watch watch;
    char** texts = phase_.getStringFieldsOfInfo();
    // Releasing inside the watch lets live() cover the whole cycle: four blocks are allocated, the
    // array and three texts, and four are freed.
    StringInfo::release(texts, 3);
    watch.stop();
    // Each text takes its length plus a terminator, so lengths 0, 3 and 255 give 1, 4 and 256
    // bytes, after the array of three pointers.
    EXPECT_EQ(watch.sizes(), (Sizes{3 * sizeof(char*), 1, 4, 256}));
    EXPECT_EQ(watch.live(), 0);
  }
}

TEST_F(FilledPhase, ClearMemoryFreesEveryNodeOnce) {
  Watch watch;
  EXPECT_TRUE(phase_.clearMemory());
  // Three ints, two doubles and three texts make eight nodes. They were allocated in SetUp(),
  // before the watch, so only their frees show.
  EXPECT_EQ(watch.frees(), 8);
  EXPECT_EQ(watch.allocations(), 0);
}

TEST(PhaseAllocation, EachAppendAllocatesOneNodeAndClearMemoryFreesThemAll) {
  Watch watch;
  {
    Vp_Phase phase;
    for (int i = 0; i < 10; ++i) phase.addInIntFieldOfInfo(i);
    phase.addInDoubleFieldOfInfo(1.0);
    StringInfo::add(phase, "text");
    EXPECT_EQ(watch.allocations(), 12);
    phase.resetDoubleFieldsOfInfo();  // frees one, allocates none
    phase.resetIntFieldsOfInfo();     // frees ten, allocates three
    // The 12 earlier nodes plus three from the int reset make 15 allocations. The frees are one
    // double and ten ints, which leaves three ints and one text for clearMemory().
    EXPECT_EQ(watch.allocations(), 15);
    EXPECT_EQ(watch.frees(), 11);
    phase.clearMemory();
  }
  EXPECT_EQ(watch.live(), 0);
}

TEST(PhaseAllocation, ListsWithoutNodesAllocateAndFreeNothing) {
  Vp_Phase phase;
  Watch watch;
  EXPECT_TRUE(phase.clearMemory());  // counts -1
  // The int reset is left out here because it refills its list with three values and so would
  // allocate.
  phase.resetDoubleFieldsOfInfo();
  phase.resetStringFieldsOfInfo();
  EXPECT_TRUE(phase.clearMemory());  // counts 0
  EXPECT_EQ(phase.getIntFieldsOfInfo(), nullptr);
  EXPECT_EQ(watch.allocations(), 0);
  EXPECT_EQ(watch.frees(), 0);
}

template <class List>
class AllocationFailure : public ::testing::Test {};
TYPED_TEST_SUITE(AllocationFailure, AllLists, ListName);

// Tries the failing append on an empty list and on one with two elements, and compares both the
// count and the contents with what was there before.
TYPED_TEST(AllocationFailure, AnAppendThatCannotAllocateChangesNothing) {
  Vp_Phase phase;
  for (int before : {0, 2}) {
    SCOPED_TRACE(before);
    std::vector<typename TypeParam::Value> values;
    for (int i = 0; i < before; ++i) {
      values.push_back(TypeParam::value(i));
      TypeParam::add(phase, values.back());
    }
    // The count is read rather than taken from the loop, because a fresh phase starts at -1 and
    // not at 0, while the second round starts from a cleared phase.
    const int count = TypeParam::count(phase);
    const auto value = TypeParam::value(7);  // made before the watch starts
    {
      Watch watch(1);
      TypeParam::add(phase, value);
      EXPECT_TRUE(watch.failed());
      EXPECT_EQ(watch.live(), 0);
    }
    EXPECT_EQ(TypeParam::count(phase), count);
    EXPECT_EQ(copyOut<TypeParam>(phase).values, values);
    phase.clearMemory();
  }
}

TYPED_TEST(AllocationFailure, ACopyOutThatCannotAllocateReturnsNullAndLeaksNothing) {
  Vp_Phase phase;
  for (int i = 0; i < 3; ++i) TypeParam::add(phase, TypeParam::value(i));
  // The array is allocation 1; the text copy-out makes one more per text.
  const long allocationsNeeded = std::is_same<TypeParam, StringInfo>::value ? 4 : 1;
  // For texts, failAt 3 lets the array and the first text succeed and fails the second text, so
  // the copy-out must free both earlier blocks before it returns null.
  for (long failAt = 1; failAt <= allocationsNeeded; ++failAt) {
    SCOPED_TRACE(failAt);
    Watch watch(failAt);
    EXPECT_EQ(TypeParam::copy(phase), nullptr);
    EXPECT_TRUE(watch.failed());
    EXPECT_EQ(watch.live(), 0);
  }
  // The failed copies must leave the source list as it was.
  EXPECT_EQ(TypeParam::count(phase), 3);
  phase.clearMemory();
}

// setAbortInfo() empties the int list and refills it with -1, the total and the processed number,
// one allocation each. Whichever append fails, the count must equal the values actually stored.
TEST(PhaseAllocationFailure, IntResetKeepsItsCountTrueWhenAnAppendFails) {
  for (long failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    Vp_Phase phase;
    phase.setTotal(100);
    phase.setNumProcessed(40);
    phase.addInIntFieldOfInfo(9);
    {
      Watch watch(failAt);
      phase.setAbortInfo();
      EXPECT_TRUE(watch.failed());
    }
    const std::vector<int> all{-1, 100, 40};
    // The values before the failing append survive: failAt 1 keeps none, 2 keeps -1, and 3 keeps
    // -1 and 100. The old 9 is gone in each case.
    const std::vector<int> kept(all.begin(), all.begin() + (failAt - 1));
    EXPECT_EQ(phase.getNumIntInfoFields(), static_cast<int>(failAt - 1));
    EXPECT_EQ(copyOut<IntInfo>(phase).values, kept);
    // The status must change even though the refill was cut short.
    EXPECT_EQ(phase.getPhaseStatus(), Vp_Phase::kStatusAborted);
    phase.clearMemory();
  }
}

}  // namespace
