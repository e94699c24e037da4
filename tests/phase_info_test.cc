// SPDX-License-Identifier: MIT
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "info_list_traits.h"
#include "vorpa.h"

namespace {

// Runs one set of tests over the information lists of a phase, with a traits type standing for
// each list, then adds tests for what differs between them. A phase starts with a count of -1 for
// a list, appends raise the count, and a copy-out hands the caller a new array to release. The
// count is stored apart from the nodes, so a setter can make the two disagree, and the copy-out
// must then cut or pad. Phases do not free their nodes on destruction, so clearMemory has to run
// before a phase with fields goes away.
template <class List>
class InfoList : public ::testing::Test {
 protected:
  using Value = typename List::Value;

  // Appends fields value(0) .. value(n - 1) and returns them.
  std::vector<Value> fill(int n) {
    // The values are kept beside the list so that a test can compare the copy-out with what went
    // in, in the same order.
    std::vector<Value> values;
    for (int i = 0; i < n; ++i) {
      values.push_back(List::value(i));
      List::add(phase_, values.back());
    }
    return values;
  }

  // The destructor of phase_ releases no nodes, so without this call the fields a test appended
  // would leak.
  void TearDown() override { phase_.clearMemory(); }

  Vp_Phase phase_;
};

TYPED_TEST_SUITE(InfoList, AllLists, ListName);

// The count -1 marks a list that was never written. It differs from 0, which a list can have after
// a reset.
TYPED_TEST(InfoList, NewPhaseHasANeverWrittenList) {
  EXPECT_EQ(TypeParam::count(this->phase_), -1);
  EXPECT_EQ(TypeParam::copy(this->phase_), nullptr);
}

TYPED_TEST(InfoList, AppendsCountAndKeepTheirOrder) {
  const auto values = this->fill(5);  // value(0) is -1, -1.0 or "": ordinary fields
  EXPECT_EQ(TypeParam::count(this->phase_), 5);
  const auto out = copyOut<TypeParam>(this->phase_);
  EXPECT_FALSE(out.null);
  EXPECT_EQ(out.values, values);
}

// The first array is released before the list and the second array are used again, so storage
// shared between them would show up here.
TYPED_TEST(InfoList, EachCopyOutIsANewArrayAndLeavesTheListAlone) {
  const auto values = this->fill(3);
  auto* first = TypeParam::copy(this->phase_);
  auto* second = TypeParam::copy(this->phase_);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The elements are compared through toValue because text elements are pointers, which differ
  // between two copies even when the texts are equal.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TypeParam::toValue(first[i]), TypeParam::toValue(second[i]));
  }
  TypeParam::release(first, 3);
  EXPECT_EQ(TypeParam::count(this->phase_), 3);
  EXPECT_EQ(copyOut<TypeParam>(this->phase_).values, values);
  TypeParam::release(second, 3);
}

TYPED_TEST(InfoList, ResetFreesTheFieldsAndLeavesTheListReady) {
  // The int list takes these two numbers over on reset and then holds -1, 100, 40. The double and
  // string lists end up empty, with count 0.
  this->phase_.setTotal(100);
  this->phase_.setNumProcessed(40);
  this->fill(5);
  TypeParam::reset(this->phase_);
  const auto expected = TypeParam::afterReset(100, 40);
  const int size = static_cast<int>(expected.size());
  EXPECT_EQ(TypeParam::count(this->phase_), size);
  const auto out = copyOut<TypeParam>(this->phase_);
  EXPECT_EQ(out.null, expected.empty());
  EXPECT_EQ(out.values, expected);

  // An append after the reset goes behind what the reset left: the int list goes from 3 to 4
  // fields, the other two from 0 to 1.
  const auto appended = TypeParam::value(9);
  TypeParam::add(this->phase_, appended);
  EXPECT_EQ(TypeParam::count(this->phase_), size + 1);
  auto after = expected;
  after.push_back(appended);
  EXPECT_EQ(copyOut<TypeParam>(this->phase_).values, after);
}

TYPED_TEST(InfoList, ClearMemoryLeavesTheListNeverWritten) {
  this->fill(4);
  EXPECT_TRUE(this->phase_.clearMemory());
  EXPECT_EQ(TypeParam::count(this->phase_), -1);
  EXPECT_EQ(TypeParam::copy(this->phase_), nullptr);
  EXPECT_TRUE(this->phase_.clearMemory());  // a second clear touches no freed node
  // One append gives the count 1, not 5, so the clear dropped the old count together with the four
  // nodes.
  const auto values = this->fill(1);
  EXPECT_EQ(TypeParam::count(this->phase_), 1);
  EXPECT_EQ(copyOut<TypeParam>(this->phase_).values, values);
}

// The count setters: fields appended first, then the counts given to the
// setter in turn, then the count expected.  No node is ever added or removed,
// so the copy-out holds the first min(count, fields) fields and fillers.
struct CountRuleCase {
  // With 0 fields the list is still never written, so the first setting meets the count -1.
  int fields;
  // A setting of 1 or more replaces the count. Zero or less asks for growth by one, so {0, 0} on
  // four fields goes 4, 5, 6.
  std::vector<int> settings;
  int expected;
};

const CountRuleCase kCountRuleCases[] = {
    {0, {0}, 1},                  // never written becomes 1
    {0, {-3}, 1},                 //
    {4, {-3}, 5},                 // a positive count grows by one
    {4, {0, 0}, 6},               //
    {2, {7}, 7},                  // a positive setting is taken as it is
    {4, {1}, 1},                  // 1 included
    {1, {1}, 1},                  //
    {6, {7, 2}, 2},               // below the number of fields
    {1, {INT_MAX, 0}, INT_MAX},   // grows no further
    {1, {INT_MAX, -9}, INT_MAX},  //
};

TYPED_TEST(InfoList, CountSettersFollowTheCountRuleAndCopyOutStaysInBounds) {
  for (const CountRuleCase& c : kCountRuleCases) {
    SCOPED_TRACE(testing::Message() << c.fields << " fields, expected " << c.expected);
    // All cases share one phase, and clearing it puts the count back to -1 and drops the fields of
    // the case before.
    this->phase_.clearMemory();
    const auto values = this->fill(c.fields);
    for (int k : c.settings) TypeParam::setCount(this->phase_, k);
    EXPECT_EQ(TypeParam::count(this->phase_), c.expected);
    if (c.expected == INT_MAX) continue;  // far too large to copy out
    std::vector<typename TypeParam::Value> expected;
    expected.reserve(static_cast<std::size_t>(c.expected));
    for (int i = 0; i < c.expected; ++i) {
      // Places without a node are filled: 2 fields with count 7 give two values and five fillers.
      // With 4 fields and count 1, just the first value is copied.
      expected.push_back(i < c.fields ? values[static_cast<std::size_t>(i)] : TypeParam::filler());
    }
    EXPECT_EQ(copyOut<TypeParam>(this->phase_).values, expected);
  }
}

// One more than INT_MAX would overflow a signed int, so the count stays where it is while the
// append goes through.
TYPED_TEST(InfoList, AppendingAtTheLargestCountKeepsIt) {
  this->fill(1);
  TypeParam::setCount(this->phase_, INT_MAX);
  TypeParam::add(this->phase_, TypeParam::value(1));
  EXPECT_EQ(TypeParam::count(this->phase_), INT_MAX);
}

// The three values are -1, the total and the processed number, and the last two are themselves -1
// in a new phase.
TEST(IntInfo, ResetOfANewPhaseHoldsThreeUnsetValues) {
  Vp_Phase phase;
  phase.resetIntFieldsOfInfo();
  EXPECT_EQ(phase.getNumIntInfoFields(), 3);
  EXPECT_EQ(copyOut<IntInfo>(phase).values, (std::vector<int>{-1, -1, -1}));
  phase.clearMemory();
}

// The setter makes no node, so the single 0.0 is filler supplied by the copy-out. There is also
// nothing for clearMemory to free.
TEST(DoubleInfo, SettingTheCountOfANewListGivesOneZero) {
  Vp_Phase phase;
  phase.setNumDoubleInfoFields(0);
  EXPECT_EQ(phase.getNumDoubleInfoFields(), 1);
  double* array = phase.getDoubleFieldsOfInfo();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[0], 0.0);
  delete[] array;
}

TEST(AbortInfo, KeepsTotalAndProcessedAndReportsThemAsInts) {
  Vp_Phase phase(Vp_Phase::kPhase4);
  phase.setTotal(100);
  phase.setNumProcessed(40);
  // The fields added from here on must be gone after setAbortInfo, which replaces the int fields
  // and empties the other two lists.
  phase.addInIntFieldOfInfo(77);
  phase.addInDoubleFieldOfInfo(1.5);
  phase.addInDoubleFieldOfInfo(2.5);
  StringInfo::add(phase, "current file");
  phase.setAbortInfo();

  EXPECT_EQ(phase.getPhaseStatus(), Vp_Phase::kStatusAborted);
  EXPECT_EQ(phase.getTotal(), 100);
  EXPECT_EQ(phase.getNumProcessed(), 40);
  EXPECT_EQ(phase.getNumIntInfoFields(), 3);
  EXPECT_EQ(copyOut<IntInfo>(phase).values, (std::vector<int>{-1, 100, 40}));
  // The emptied lists report 0, not -1, because they were written before; the copy-out gives null
  // all the same.
  EXPECT_EQ(phase.getNumDoubleInfoFields(), 0);
  EXPECT_EQ(phase.getDoubleFieldsOfInfo(), nullptr);
  EXPECT_EQ(phase.getNumStringInfoFields(), 0);
  EXPECT_EQ(phase.getStringFieldsOfInfo(), nullptr);
  EXPECT_EQ(phase.getPhaseId(), Vp_Phase::kPhase4);
  phase.clearMemory();
}

// A stored text holds 255 characters at most, so lengths 255 and 256 both give 255.
TEST(StringInfo, TextsAreStoredWholeUpTo255CharactersAndCutBeyond) {
  struct {
    std::size_t length;
    std::size_t stored;
  } const cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {300, 255}, {4096, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // The letters cycle, so a shifted or misplaced text differs from the expected one, which a row
    // of equal letters would hide.
    for (std::size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);
    Vp_Phase phase;
    phase.addInStringFieldOfInfo(text.data());
    // A second copy of the same text shows whether a long first one disturbs its neighbour in the
    // list or in the array.
    phase.addInStringFieldOfInfo(text.data());
    EXPECT_EQ(phase.getNumStringInfoFields(), 2);
    char** array = phase.getStringFieldsOfInfo();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(std::string(array[0]), text.substr(0, c.stored));
    EXPECT_EQ(std::string(array[1]), text.substr(0, c.stored));
    StringInfo::release(array, 2);
    phase.clearMemory();
  }
}

TEST(StringInfo, StoredTextsAreCopiesInBothDirections) {
  Vp_Phase phase;
  char text[] = "before";
  phase.addInStringFieldOfInfo(text);
  // The caller's buffer is overwritten after the append, so a list that had kept the pointer would
  // now give "after".
  std::strcpy(text, "after");

  char** first = phase.getStringFieldsOfInfo();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first[0], "before");
  char** second = phase.getStringFieldsOfInfo();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first[0], second[0]);
  // The write goes into one copy, which is then released. Neither the other copy nor the stored
  // text may show the X.
  first[0][0] = 'X';
  StringInfo::release(first, 1);
  EXPECT_STREQ(second[0], "before");
  StringInfo::release(second, 1);
  EXPECT_EQ(copyOut<StringInfo>(phase).values, std::vector<std::string>{"before"});
  phase.clearMemory();
}

}  // namespace
