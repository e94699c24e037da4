// SPDX-License-Identifier: MIT
#include "view/live_frame.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "report/visible_text.h"
#include "sample_job.h"
#include "terminal_text.h"

namespace demo {
namespace {

// Checks the text LiveFrames gives for each redraw of a running job's progress lines. The object
// remembers what it drew before, so the tests call next() several times in a row on one sample
// job: the first frame holds the ended phase and two bars, later ones move the cursor up over the
// bars and draw only those again. A last frame clears the bars, and startOver() makes the next
// frame a first one again. The order of the calls is therefore part of what each test checks.
constexpr const char* kClearToEnd = "\x1b[J";

// A text shorter than the prefix compares as unequal, so it needs no length check of its own.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class LiveFramesTest : public testing::TestWithParam<int> {
 protected:
  // gtest builds a new fixture for each test, so frames_ starts with nothing drawn each time.
  JobView job_ = sampleJob();
  LiveFrames frames_;
};

// The whole frame comes back as one text, so that it goes out in one write.
TEST_P(LiveFramesTest, FirstFrameIsOneTextWithABarForEachRunningPhase) {
  const int width = GetParam();
  const std::string frame = frames_.next(job_, true, width);
  ASSERT_TRUE(startsWith(frame, kClearToEnd));
  const std::string lines = frame.substr(std::string(kClearToEnd).size());
  EXPECT_TRUE(writesNothingToTheTerminal(lines, "\n")) << visibleText(lines);
  const std::vector<std::string> drawn = linesOf(lines);
  // One line for the ended scan and one for each of the two running phases.
  ASSERT_EQ(drawn.size(), 3U) << visibleText(lines);
  EXPECT_TRUE(startsWith(drawn[0], "scan           finished 20 files")) << drawn[0];
  EXPECT_TRUE(std::regex_search(drawn[1], std::regex(R"(^hash +\[#*\.*\] +25%)"))) << drawn[1];
  EXPECT_TRUE(std::regex_search(drawn[2], std::regex(R"(^  hash-file +\[#*\.*\] +25%)")))
      << drawn[2];
  for (const std::string& line : drawn) EXPECT_LE(textColumns(line), width - 1) << line;
}

TEST_P(LiveFramesTest, NextFrameRedrawsOnlyTheBarsInPlace) {
  const int width = GetParam();
  // The result is dropped; the call is there to have bars drawn that the next frame can move over.
  frames_.next(job_, true, width);
  const std::string frame = frames_.next(job_, true, width);
  ASSERT_TRUE(startsWith(frame, std::string("\x1b[2F") + kClearToEnd)) << visibleText(frame);
  // Skips 7 bytes: four that move the cursor up two lines and three that clear to the end of the
  // screen.
  const std::vector<std::string> drawn = linesOf(frame.substr(7));
  // Two lines, not three: the ended scan stays on the screen above and is not drawn again.
  ASSERT_EQ(drawn.size(), 2U);
  EXPECT_TRUE(startsWith(drawn[0], "hash "));
}

TEST_P(LiveFramesTest, LastFrameClearsTheBars) {
  const int width = GetParam();
  frames_.next(job_, true, width);
  // The whole text is compared, so no line may follow the clearing.
  EXPECT_EQ(frames_.next(job_, false, width), std::string("\x1b[2F") + kClearToEnd);
}

// After a stop the shell wrote below the bars: the frame moves up over
// nothing and draws every line again, the ended phase's too.
TEST_P(LiveFramesTest, AfterStartOverTheWholeFrameIsDrawnWhereTheCursorIs) {
  const int width = GetParam();
  const std::string first = frames_.next(job_, true, width);
  // Brings frames_ to the state where the scan's line is no longer repeated; without this call the
  // test would not show that startOver brings it back.
  frames_.next(job_, true, width);
  frames_.startOver();
  EXPECT_EQ(frames_.next(job_, true, width), first);
  // After that one full frame the redrawing in place goes on as before.
  EXPECT_TRUE(startsWith(frames_.next(job_, true, width), "\x1b[2F"));
}

INSTANTIATE_TEST_SUITE_P(Widths, LiveFramesTest, testing::Values(40, 80, 200));

// At 200 columns the name is not shortened, so its escaped bytes can be looked for in one piece.
TEST(LiveFrames, ShowsTheFileNameEscapedWhenThereIsRoom) {
  LiveFrames frames;
  const std::string frame = frames.next(sampleJob(), true, 200);
  EXPECT_NE(frame.find("set-1/\\x1b]0;TITLE\\x07\\nlarge-06\\xff\\xfe with"), std::string::npos)
      << visibleText(frame);
}

}  // namespace
}  // namespace demo
