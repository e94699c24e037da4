// SPDX-License-Identifier: MIT
#include "plain_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "described_phases.h"
#include "terminal_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::textColumns;
using snapshot::visibleText;

namespace {

using snapshot::Stage;
using tests::describedPhases;
using tests::ended;
using tests::hashing;
using tests::linesOf;
using tests::pending;
using tests::PhaseShape;

// Feeds a log made-up phase shapes at chosen times and checks which lines come back, so no clock
// or terminal is involved. The log remembers what it has reported, so the calls within a test
// build on each other and their times must rise. Each test gets a fresh log and fresh shapes,
// which it may edit between calls.
class PlainLogTest : public testing::Test {
 protected:
  std::vector<PhaseShape> shapes_ = {ended("scan"), hashing("hash"),
                                     hashing("hash-file", 1, "a\x1b[2J\n.bin"), pending("verify")};
  PlainLog log_{3.0};
};

TEST_F(PlainLogTest, ALineForEachChangeOfStateThenForEachRunningPhaseEveryPeriod) {
  const std::vector<std::string> first = linesOf(log_.next(describedPhases(shapes_), 0.5, 0));
  // The pending phase gets no line. The raw newline in hash-file's text would make a fourth line
  // here if it were not escaped.
  ASSERT_EQ(first.size(), 3U) << first[0];
  EXPECT_TRUE(std::regex_search(first[0], std::regex(R"(^ +0\.5s scan +finished +300 files)")))
      << first[0];
  EXPECT_TRUE(std::regex_search(first[1], std::regex(R"(^ +0\.5s hash +running +43%)")));
  EXPECT_TRUE(std::regex_search(first[2], std::regex(R"(^ +0\.5s   hash-file +running)")));
  EXPECT_TRUE(tests::contains(first[2], "a\\x1b[2J\\n.bin"));

  // Nothing changed, and the period has not passed.
  EXPECT_EQ(log_.next(describedPhases(shapes_), 2.9, 0), "");
  // The period passed: a report of the running phases.
  const std::vector<std::string> report = linesOf(log_.next(describedPhases(shapes_), 3.0, 0));
  // Only 2.5 s after the first lines, yet the report is due: the period of 3.0 does not count from
  // the lines at 0.5.
  ASSERT_EQ(report.size(), 2U);
  EXPECT_TRUE(std::regex_search(report[0], std::regex(R"(^ +3\.0s hash +running)")));
  // A phase that ends and one that starts get their lines at once.
  shapes_[2] = ended("hash-file", 1700000011, 1);
  shapes_[3].stage = Stage::kRunning;
  const std::vector<std::string> changed = linesOf(log_.next(describedPhases(shapes_), 3.1, 0));
  // hash still runs but gets no line, as its report came at 3.0.
  ASSERT_EQ(changed.size(), 2U);
  EXPECT_TRUE(std::regex_search(changed[0], std::regex(R"(^ +3\.1s   hash-file +finished)")));
  EXPECT_TRUE(std::regex_search(changed[1], std::regex(R"(^ +3\.1s verify +running)")));
  // The last snapshot: the changes only.
  shapes_[1] = ended("hash");
  const std::vector<std::string> last = linesOf(log_.last(describedPhases(shapes_), 9.0, 0));
  // verify is still running and 5.9 s have passed since its line, but last() leaves out the
  // periodic report.
  ASSERT_EQ(last.size(), 1U);
  EXPECT_TRUE(std::regex_search(last[0], std::regex(R"(^ +9\.0s hash +finished)")));
}

TEST_F(PlainLogTest, HasNoEscapeByteAndKeepsToADumbTerminalsWidth) {
  std::string all = log_.next(describedPhases(shapes_), 0.5, 0);
  all += log_.next(describedPhases(shapes_), 4.0, 0);
  EXPECT_TRUE(tests::writesNothingToTheTerminal(all, "\n")) << visibleText(all);
  // A new log, so that the started phases are reported again, now at 40 columns.
  PlainLog narrow(3.0);
  for (const std::string& line : linesOf(narrow.next(describedPhases(shapes_), 4.0, 40))) {
    EXPECT_LE(textColumns(line), 39) << line;
  }
}

}  // namespace
}  // namespace term
}  // namespace vorpa
