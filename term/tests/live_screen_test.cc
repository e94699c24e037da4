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
  EXPECT_EQ(screen.draw(kThree, 40), "scan  finished\n" + std::string(39, 'x') + "\n\n");
  EXPECT_EQ(screen.draw({"one"}, 40), "\r\x1b[3A\x1b[Jone\n");
  EXPECT_EQ(screen.draw({}, 40), "\r\x1b[1A\x1b[J");
  EXPECT_EQ(screen.draw({}, 40), "");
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
    screen.draw(kThree, 40);
    EXPECT_EQ(screen.draw({"a"}, resized.width),
              "\r\x1b[" + std::to_string(resized.rows) + "A\x1b[Ja\n")
        << resized.width << " columns";
  }
}

TEST(LiveScreen, PrintAboveClearsWritesTheTextEscapedAndDrawsAgain) {
  LiveScreen screen;
  screen.draw({"bar"}, 80);
  EXPECT_EQ(screen.printAbove("done: a\x1b[2J.bin\nsecond\n", {"bar2"}, 80),
            "\r\x1b[1A\x1b[Jdone: a\\x1b[2J.bin\nsecond\nbar2\n");
  EXPECT_EQ(screen.printAbove("", {"bar2"}, 80), "\r\x1b[1A\x1b[J\nbar2\n");
}

TEST(LiveScreen, AfterStartOverTheFrameIsDrawnWhereTheCursorIs) {
  LiveScreen screen;
  screen.draw(kThree, 40);
  screen.startOver();
  EXPECT_EQ(screen.draw({"a", "b"}, 40), "a\nb\n");
  EXPECT_EQ(screen.draw({"a"}, 40), "\r\x1b[2A\x1b[Ja\n");
}

}  // namespace
}  // namespace term
}  // namespace vorpa
