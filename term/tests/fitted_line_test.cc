// SPDX-License-Identifier: MIT
#include "fitted_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpa {
namespace term {
namespace {

// label (kept), a bar that shrinks and then goes at 50, and numbers
// dropped at 10, 20 and 30.
std::vector<LinePart> sampleParts() {
  LinePart bar;
  addForm(bar, "[######]", 0);
  addForm(bar, "[###]", 40);
  addForm(bar, std::string(), 50);
  return {keptPart("name", 0), bar, droppedPart("third", 30), droppedPart("second", 20),
          droppedPart("first", 10)};
}

TEST(FitLine, NarrowsTheLowestPriorityFirst) {
  const std::vector<LinePart> parts = sampleParts();
  EXPECT_EQ(fitLine(parts, 100), "name [######] third second first");
  EXPECT_EQ(fitLine(parts, 26), "name [######] third second");
  EXPECT_EQ(fitLine(parts, 19), "name [######] third");
  EXPECT_EQ(fitLine(parts, 13), "name [######]");
  EXPECT_EQ(fitLine(parts, 12), "name [###]");
  EXPECT_EQ(fitLine(parts, 9), "name");
  // Nothing narrower: cut, never wider than the limit.
  EXPECT_EQ(fitLine(parts, 3), "nam");
  EXPECT_EQ(fitLine(parts, 0), "");
}

// The bar shrank after "third" went; the room it made brings "third" back,
// but not "second", which needs more.
TEST(FitLine, GivesBackWhatALaterNarrowingMadeRoomFor) {
  LinePart bar;
  addForm(bar, "[##########]", 0);
  addForm(bar, "[#]", 40);
  const std::vector<LinePart> parts = {keptPart("name", 0), bar, droppedPart("third", 30),
                                       droppedPart("second-is-long", 20), droppedPart("f", 10)};
  EXPECT_EQ(fitLine(parts, 17), "name [##########]");
  EXPECT_EQ(fitLine(parts, 15), "name [#] third");
}

TEST(FitLine, AFillPartTakesTheRoomLeftShortenedInTheMiddle) {
  const std::vector<LinePart> parts = {keptPart("name", 0), droppedPart("12%", 20),
                                       fillPart("/data/set-1/large-06.bin", 8, 10, 2)};
  EXPECT_EQ(fitLine(parts, 80), "name 12%  /data/set-1/large-06.bin");
  EXPECT_EQ(fitLine(parts, 30), "name 12%  /data/\xe2\x80\xa6/large-06.bin");
  EXPECT_EQ(fitLine(parts, 17), "name 12%");
  // Control bytes are escaped, whatever room there is.
  EXPECT_EQ(fitLine({fillPart("a\x1b[2Jb", 4, 10, 0)}, 80), "a\\x1b[2Jb");
}

}  // namespace
}  // namespace term
}  // namespace vorpa
