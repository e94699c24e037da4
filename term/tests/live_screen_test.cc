// SPDX-License-Identifier: MIT
#include "live_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa {
namespace term {
namespace {

const std::vector<std::string> kThree = {"scan  finished", std::string(39, 'x'), ""};

TEST(LiveScreen, TheFirstFrameMovesNothingAndTheNextClearsFromTheRegionsTop) {
  LiveScreen screen;
  EXPECT_EQ(screen.draw(kThree, {40, 24}), "scan  finished\n" + std::string(39, 'x') + "\n\n");
  EXPECT_EQ(screen.draw({"one"}, {40, 24}), "\x1b[3A\r\x1b[Jone\n");
  EXPECT_EQ(screen.draw({}, {40, 24}), "\x1b[1A\r\x1b[J");
  EXPECT_EQ(screen.draw({}, {40, 24}), "");
}

// A terminal that reflows wraps the 39 columns of the second line into
// two rows at 20 columns, and the first line too at 13; at 80 each line
// is one row again.
TEST(LiveScreen, TheRegionIsCountedInRowsAtTheWidthNow) {
  struct Case {
    int width;
    int rows;
  };
  for (const Case& resized :
       {Case{20, 4}, Case{13, 6}, Case{39, 3}, Case{38, 4}, Case{80, 3}, Case{1, 14 + 39 + 1}}) {
    LiveScreen screen;
    screen.draw(kThree, {40, 24});
    EXPECT_EQ(screen.draw({"a"}, {resized.width, 24}),
              "\x1b[" + std::to_string(resized.rows) + "A\r\x1b[Ja\n")
        << resized.width << " columns";
  }
}

// After a resize the rows are not counted: the screen goes into the
// scrollback, and the frame is drawn from the top.
TEST(LiveScreen, AfterAResizeTheScreenScrollsAwayAndTheFrameStartsAtTheTop) {
  LiveScreen screen;
  screen.resized();
  EXPECT_EQ(screen.draw(kThree, {40, 5}), "scan  finished\n" + std::string(39, 'x') + "\n\n");
  screen.resized();
  EXPECT_EQ(screen.draw({"a"}, {30, 5}), "\x1b[5B\r\n\n\n\n\n\x1b[Ha\n");
  EXPECT_EQ(screen.draw({"b"}, {30, 5}), "\x1b[1A\r\x1b[Jb\n");
  screen.resized();
  EXPECT_EQ(screen.printAbove("note", {"c"}, {30, 2}), "\x1b[2B\r\n\n\x1b[Hnote\nc\n");
}

TEST(LiveScreen, PrintAboveClearsWritesTheTextEscapedAndDrawsAgain) {
  LiveScreen screen;
  screen.draw({"bar"}, {80, 24});
  EXPECT_EQ(screen.printAbove("done: a\x1b[2J.bin\nsecond\n", {"bar2"}, {80, 24}),
            "\x1b[1A\r\x1b[Jdone: a\\x1b[2J.bin\nsecond\nbar2\n");
  EXPECT_EQ(screen.printAbove("", {"bar2"}, {80, 24}), "\x1b[1A\r\x1b[J\nbar2\n");
}

TEST(LiveScreen, AfterStartOverTheFrameIsDrawnWhereTheCursorIs) {
  LiveScreen screen;
  screen.draw(kThree, {40, 24});
  screen.startOver();
  EXPECT_EQ(screen.draw({"a", "b"}, {40, 24}), "a\nb\n");
  EXPECT_EQ(screen.draw({"a"}, {40, 24}), "\x1b[2A\r\x1b[Ja\n");
}

}  // namespace
}  // namespace term
}  // namespace vorpa
