// SPDX-License-Identifier: MIT
#include "view/line_layout.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "report/visible_text.h"
#include "terminal_text.h"

namespace demo {
namespace {

// Checks how layoutBarLine fits label, bar, percentage, rate, time left and path into a given
// number of columns. Each test fills a BarLineFields through running(), lays it out at one or more
// widths and looks for parts of the resulting line. Widths are measured in terminal columns, not
// bytes, and a line may take at most one column less than the terminal has. When room runs short
// the name goes first, then the rate, then the time left.
const std::regex kBarAndPercentage(R"(^  hash-file +\[#*\.*\] +[0-9]+%)");

// Fills every field, so that a part missing from a line was dropped by the layout and not absent
// from the input.
BarLineFields running(std::string path) {
  BarLineFields fields;
  fields.label = "  hash-file";
  fields.fraction = 0.44;
  fields.countSoFar = "1234 KiB so far";
  fields.rate = "  128.0 MiB/s";
  fields.timeLeft = " 0:01 left";
  fields.path = std::move(path);
  return fields;
}

bool has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST(LayoutBarLine, NeverWiderThanTheTerminalAndAlwaysWithBarAndPercentage) {
  // Made of three-byte UTF-8 sequences, so a layout that counted bytes or cut between them would
  // get the width or the text wrong.
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/";
  const std::string paths[] = {
      "",
      "large-06.bin",
      "/usr/share/data/large-06.bin",
      "evil\x1b[2J\x1b]0;TITLE\a\nname\xc2\x9b\xff.bin",
      wide + wide + wide + wide + wide + "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.bin",
      std::string(300, 'x'),
  };
  for (const int width : {40, 80}) {
    for (const std::string& path : paths) {
      const std::string line = layoutBarLine(running(path), width);
      // Shown through visibleText because one of the paths holds escape sequences.
      SCOPED_TRACE(testing::Message() << width << " columns: " << visibleText(line));
      EXPECT_LE(textColumns(line), width - 1);
      EXPECT_TRUE(std::regex_search(line, kBarAndPercentage));
      EXPECT_TRUE(has(line, "44%"));
      EXPECT_TRUE(has(line, "0:01 left"));
      EXPECT_TRUE(writesNothingToTheTerminal(line));
    }
  }
}

TEST(LayoutBarLine, At80ColumnsShowsRateTimeLeftAndTheFileNameShortenedInTheMiddle) {
  const std::string line = layoutBarLine(running("/usr/share/data/large-06.bin"), 80);
  EXPECT_TRUE(has(line, "128.0 MiB/s   0:01 left  /"));
  EXPECT_TRUE(has(line, "\xe2\x80\xa6/large-06.bin")) << line;
  // The shortened name uses up the room there is: 79 is the most that 80 columns allow.
  EXPECT_EQ(textColumns(line), 79);
}

TEST(LayoutBarLine, At40ColumnsKeepsTheTimeLeftAndDropsRateAndName) {
  const std::string line = layoutBarLine(running("/usr/share/data/large-06.bin"), 40);
  EXPECT_TRUE(has(line, "0:01 left"));
  EXPECT_FALSE(has(line, "MiB/s"));
  EXPECT_FALSE(has(line, "large"));
}

TEST(LayoutBarLine, DropsTheNameFirstThenTheRateThenTheTimeLeft) {
  for (int width = 10; width <= 160; ++width) {
    const std::string line = layoutBarLine(running("/data/set-1/large-06.bin"), width);
    SCOPED_TRACE(testing::Message() << width << " columns: " << line);
    EXPECT_LE(textColumns(line), width - 1);
    const bool name = has(line, "large-06.bin");
    const bool rate = has(line, "MiB/s");
    const bool timeLeft = has(line, "left");
    // "Not A, or B" reads as "A implies B": a line with the name has the rate, and one with the
    // rate has the time left. Together they fix the order of dropping at each width from 10 to
    // 160.
    EXPECT_TRUE(!name || rate);
    EXPECT_TRUE(!rate || timeLeft);
    // Below 40 columns the bar itself may go; from 120 on the name must be there.
    EXPECT_TRUE(width < 40 || std::regex_search(line, kBarAndPercentage));
    EXPECT_TRUE(width < 120 || name);
  }
}

TEST(LayoutBarLine, ShowsTheCountSoFarWhileTheTotalIsUnknown) {
  BarLineFields fields = running("a.bin");
  // A negative fraction stands for an unknown total: the count takes the place of bar and
  // percentage.
  fields.fraction = -1.0;
  fields.rate.clear();  // a phase without a rate
  for (const int width : {40, 80}) {
    const std::string line = layoutBarLine(fields, width);
    EXPECT_TRUE(has(line, "  hash-file   1234 KiB so far")) << line;
    EXPECT_FALSE(has(line, "["));
    EXPECT_LE(textColumns(line), width - 1);
  }
  // With an empty rate the time left comes straight after the count, and the name still follows
  // two spaces on.
  EXPECT_TRUE(has(layoutBarLine(fields, 80), "0:01 left  a.bin"));
}

}  // namespace
}  // namespace demo
