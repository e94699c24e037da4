// SPDX-License-Identifier: MIT
#include "vorpa/term/frame.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "described_phases.h"
#include "terminal_text.h"
#include "vorpa/snapshot/text_columns.h"

namespace vorpa {
namespace term {

using snapshot::textColumns;

namespace {

using snapshot::Stage;
using tests::contains;
using tests::describedPhases;
using tests::ended;
using tests::hashing;
using tests::pending;
using tests::PhaseShape;

// Three characters of three bytes and two columns each, so nine bytes take six columns. A width
// counted in bytes would come out different from one counted in columns.
const std::string kWide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 6 columns

// Settings for a live frame. The time now places the moving block of a phase with no total, so it
// stays 0 unless a test passes its own.
FrameSettings live(int width, int height = 40, double now = 0) {
  return {TerminalKind::kLive, width, height, now};
}

// The shapes a frame must draw at any width: nesting, a phase with no
// total, hostile and wide names and texts, units that are not known or
// out of range, numbers at their extremes, a phase whose stage is unknown.
std::vector<std::vector<PhaseShape>> shapes() {
  std::vector<std::vector<PhaseShape>> all;
  // The number after a name in hashing() and pending() is the parent's index in this same vector,
  // with -1 for none. Both hash-file phases name index 1, "hash", so putting a phase in front of
  // it would give them another parent.
  all.push_back({ended("scan"), hashing("hash"), hashing("hash-file", 1, "/usr/share/a.bin"),
                 hashing("hash-file", 1), pending("verify"), pending("manifest")});

  // A total of -1 stands for a total that is not known, which is a different case from the total
  // of 0 further down. nothingKnown goes further and has no count, rate or time left either, so
  // there is next to nothing to put on its line.
  PhaseShape noTotal = hashing("hash-file", 0, "no-total.bin");
  noTotal.total = -1;
  PhaseShape nothingKnown = hashing("hash-file", 0, "");
  nothingKnown.total = -1;
  nothingKnown.processed = -1;
  nothingKnown.rate.reset();
  nothingKnown.secondsLeft.reset();
  all.push_back({hashing("hash"), noTotal, nothingKnown});

  // The name mixes escape sequences, a bell, a newline, a control character encoded in two bytes
  // (c2 9b) and a byte that is not UTF-8 at all (ff). The text adds wide characters followed by a
  // combining mark, which takes no column of its own.
  PhaseShape hostile = hashing("evil\x1b[2J\x1b]0;TITLE\a\nname\xc2\x9b\xff", -1,
                               "\x1b[31mred\x1b[0m\r\n" + kWide + kWide + "\xcc\x81.bin");
  hostile.unit = {"\x1b[2J", 0};
  PhaseShape wide = hashing(kWide + kWide + kWide, 0, kWide + "/" + kWide + kWide + kWide);
  PhaseShape endedHostile = ended("\x1b[2J");
  endedHostile.unit = {"files\x07", 0};
  all.push_back({hostile, wide, endedHostile});

  PhaseShape huge = hashing("huge");
  // The largest signed 32-bit value, with a count one below it, so adding to either in an int
  // would overflow. The rate and time of 1e300 are finite but fit no integer type, and converting
  // such a double to an integer is undefined behaviour.
  huge.total = 2147483647;
  huge.processed = 2147483646;
  huge.unit = {"bytes", 40};
  huge.rate = 1e300;
  huge.secondsLeft = 1e300;
  PhaseShape badShift = hashing("bad-shift");
  // 99 is more than the 64 bits of a long integer, and shifting by that much unchecked would be
  // undefined behaviour.
  badShift.unit = {"bytes", 99};
  PhaseShape zero = hashing("zero");
  // Nothing out of nothing: a percentage got by plain division would divide by zero here.
  zero.total = 0;
  zero.processed = 0;
  zero.rate = 0;
  PhaseShape items = hashing("items");
  items.unit = {"", 0};
  PhaseShape unknown = ended("status-not-known");
  unknown.stage = Stage::kUnknown;
  all.push_back({huge, badShift, zero, items, unknown});

  std::vector<PhaseShape> deep;
  deep.reserve(30);
  // Each phase is the child of the one before it, and the first gets -1, no parent. At two columns
  // a level the last would be indented by 58, more than many of the widths tried leave for the
  // whole line.
  for (int level = 0; level < 30; ++level) deep.push_back(hashing("level", level - 1));
  all.push_back(deep);
  return all;
}

// The bound is one column less than the width because many terminals wrap, or get ready to, once
// the last column is written, and a wrapped line would take a row more than was counted.
TEST(FrameLines, NoLineReachesTheLastColumnAtAnyWidth) {
  const std::vector<std::vector<PhaseShape>> all = shapes();
  for (std::size_t shape = 0; shape < all.size(); ++shape) {
    const snapshot::DescribedSnapshot snapshot = describedPhases(all[shape]);
    for (int width = 1; width <= 200; ++width) {
      for (const TerminalKind kind : {TerminalKind::kLive, TerminalKind::kPlain}) {
        const std::vector<std::string> lines = frameLines(snapshot, {kind, width, 40, 2.5});
        // Without this an empty frame would pass, as the loop below would have nothing to check.
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
          SCOPED_TRACE(testing::Message()
                       << "shape " << shape << ", " << width << " columns: " << line);
          // At width 1 no column is left, so a line there may exist but must take no columns.
          EXPECT_LE(textColumns(line), std::max(0, width - 1));
          EXPECT_TRUE(tests::writesNothingToTheTerminal(line));
        }
      }
    }
  }
}

TEST(FrameLines, HostileNamesAndTextsAreShownEscaped) {
  // Escaping makes text longer, since one escape byte becomes the four characters \x1b. 400
  // columns leave room for the names and texts in full, so that a missing piece means wrong
  // escaping and not shortening.
  const std::vector<std::string> lines = frameLines(describedPhases(shapes()[2]), live(400));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(contains(lines[0], "evil\\x1b[2J\\x1b]0;TITLE\\x07\\nname\\xc2\\x9b\\xff"))
      << lines[0];
  EXPECT_TRUE(contains(lines[0], "\\x1b[31mred\\x1b[0m\\r\\n" + kWide)) << lines[0];
  EXPECT_TRUE(contains(lines[0], "\\x1b[2J/s")) << lines[0];  // the unit's name
  EXPECT_TRUE(contains(lines[2], "\\x1b[2J")) << lines[2];
  EXPECT_TRUE(contains(lines[2], "files\\x07")) << lines[2];
}

// A running phase with every part, at each width: the parts go from the
// least important (the current text) to the most (the count), and one is
// left out while a less important one is shown only when it would not fit
// in that one's place.
TEST(FrameLines, AShortWidthDropsTheTextThenTheTimeLeftThenTheRateThenTheCount) {
  const std::vector<std::string> byImportance = {"112.6/256.0 MiB", "128.0 MiB/s", "0:01 left",
                                                 "large-06.bin"};
  const snapshot::DescribedSnapshot snapshot =
      describedPhases({hashing("hash", -1, "large-06.bin")});
  // How many of the four parts were shown, gathered over the widths, to show at the end that the
  // sweep passed through each step from none to four.
  std::set<std::size_t> shownCounts;
  for (int width = 10; width <= 200; ++width) {
    const std::string line = frameLines(snapshot, live(width)).at(0);
    SCOPED_TRACE(testing::Message() << width << " columns: " << line);
    // The percentage is not among the parts that give way: it stays from 10 columns up. 112.6 of
    // 256.0 is about 43.98 percent, so 43% is rounded down and not to the nearest.
    EXPECT_TRUE(contains(line, "43%"));
    std::size_t shown = 0;
    for (std::size_t more = 0; more < byImportance.size(); ++more) {
      if (contains(line, byImportance[more])) {
        ++shown;
        continue;
      }
      for (std::size_t less = more + 1; less < byImportance.size(); ++less) {
        if (!contains(line, byImportance[less])) continue;
        // Swaps the two parts and asks that the line then be too wide. With "0:01 left" (9
        // columns) shown and "128.0 MiB/s" (11) missing, the swap adds 2, so the line must already
        // be at width - 2 or width - 1 columns; any shorter and the rate should have been shown.
        EXPECT_GT(
            textColumns(line) - textColumns(byImportance[less]) + textColumns(byImportance[more]),
            width - 1)
            << byImportance[less] << " is shown in place of " << byImportance[more];
      }
    }
    shownCounts.insert(shown);
  }
  EXPECT_EQ(shownCounts, (std::set<std::size_t>{0, 1, 2, 3, 4}));
  // At 80 columns the text is shortened in its middle and keeps both ends. The pattern allows any
  // run of non-blanks there because the ellipsis is several bytes to std::regex, which matches
  // byte by byte.
  const std::string at80 = frameLines(snapshot, live(80)).at(0);
  EXPECT_TRUE(std::regex_search(at80, std::regex(R"(^hash \[#+\.+\]  43%  112\.6/256\.0 MiB  )"
                                                 R"(128\.0 MiB/s  0:01 left  large\S*6\.bin$)")))
      << at80;
  EXPECT_TRUE(contains(frameLines(snapshot, live(100)).at(0), "0:01 left  large-06.bin"));
}

// A number is shown whole or not at all: every run of digits on the line
// is one of the numbers the phase has, entire.
TEST(FrameLines, NeverCutsANumber) {
  const std::set<std::string> whole = {"43%", "112.6/256.0", "128.0", "0:01"};
  // A run starts at a digit and goes on over points, colons, slashes and percent signs, so
  // "112.6/256.0" is found as one piece and a cut such as "112.6/25" is not in the set. The
  // phase's name and its empty text bring no digits of their own.
  const std::regex number(R"([0-9][0-9.:/%]*)");
  for (int width = 1; width <= 120; ++width) {
    for (const std::string& line :
         frameLines(describedPhases({hashing("h", -1, "")}), live(width))) {
      for (auto found = std::sregex_iterator(line.begin(), line.end(), number);
           found != std::sregex_iterator(); ++found) {
        EXPECT_EQ(whole.count(found->str()), 1U) << width << ": " << line;
      }
    }
  }
}

TEST(FrameLines, APhaseWithNoTotalGetsAMovingBlockAndItsCountNeverAPercentage) {
  PhaseShape shape = hashing("scan", -1, "");
  shape.total = -1;
  shape.unit = {"files", 0};
  shape.processed = 1234;
  // With no total there is nothing to work out a time left from, so the shape drops the one
  // hashing() gives it.
  shape.secondsLeft.reset();
  const snapshot::DescribedSnapshot snapshot = describedPhases({shape});
  std::vector<std::string> bars;
  for (const double now : {0.0, 0.1, 0.2, 0.3}) {
    const std::string line = frameLines(snapshot, live(80, 24, now)).at(0);
    EXPECT_FALSE(contains(line, "%")) << line;
    EXPECT_TRUE(contains(line, "1234 files")) << line;
    std::smatch bar;
    // The block must be whole, with only dots on either side of it, wherever it stands.
    ASSERT_TRUE(std::regex_search(line, bar, std::regex(R"(\[\.*<=>\.*\])"))) << line;
    bars.push_back(bar.str());
  }
  EXPECT_NE(bars[0], bars[1]);
  EXPECT_NE(bars[1], bars[2]);
  // At the end of its way the block turns back.
  const std::string far = frameLines(snapshot, live(80, 24, 1000.0)).at(0);
  // A position that simply grew with the time would be far outside the bar after a thousand
  // seconds.
  EXPECT_TRUE(std::regex_search(far, std::regex(R"(\[\.*<=>\.*\])"))) << far;
}

TEST(FrameLines, EveryRunningPhaseHasABarNestedUnderItsParent) {
  // The children come last in the chain, as a host adds them while it runs.
  std::vector<PhaseShape> shapes = {ended("scan"), hashing("hash"), pending("verify")};
  // These come after "verify" in the vector but name index 1 as their parent, so their lines must
  // move up to stand below "hash".
  for (int job = 0; job < 8; ++job) {
    shapes.push_back(hashing("hash-file", 1, "file-" + std::to_string(job) + ".bin"));
  }
  shapes.push_back(ended("hash-file", 1700000005, 1));
  const std::vector<std::string> lines = frameLines(describedPhases(shapes), live(120));
  // Twelve lines: scan, hash, its eight running children, its ended child and the pending count.
  // "verify" has no line of its own and is only counted.
  ASSERT_EQ(lines.size(), 12U);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^scan +finished")));
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^hash +\[#+\.+\] +43%)")));
  for (std::size_t job = 0; job < 8; ++job) {
    const std::string& line = lines[2 + job];
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^  hash-file +\[#+\.+\] +43%)"))) << line;
    EXPECT_TRUE(contains(line, "file-" + std::to_string(job) + ".bin")) << line;
  }
  EXPECT_TRUE(std::regex_search(lines[10], std::regex("^  hash-file +finished"))) << lines[10];
  EXPECT_EQ(lines[11], "1 pending");
}

// Once the parent has ended, its ended child gets no line and its pending child is not even
// counted, which leaves one line. Under a running parent, as in the test above, an ended child
// keeps its line.
TEST(FrameLines, AnEndedPhaseHoldsItsEndedChildren) {
  const std::vector<std::string> lines = frameLines(
      describedPhases({ended("hash"), ended("hash-file", 1700000001, 0), pending("never", 0)}),
      live(80));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^hash +finished +300 files +in 0:02")))
      << lines[0];
}

// Each phase is the other's parent, so neither is a root: drawing down from the roots would miss
// both, and climbing to a root would never end. Both must appear, in chain order, and start at
// column 0.
TEST(FrameLines, ALoopOfParentsIsShownFlat) {
  PhaseShape first = hashing("first", 1);
  PhaseShape second = hashing("second", 0);
  const std::vector<std::string> lines = frameLines(describedPhases({first, second}), live(80));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind("first", 0), 0U) << lines[0];
  EXPECT_EQ(lines[1].rfind("second", 0), 0U) << lines[1];
}

class HeightBound : public testing::Test {
 protected:
  HeightBound() {
    // Three ended, thirteen running and three pending phases. The children name index 2, "hash",
    // so its place here matters. By time of ending the order is "old", "scan", then "hash-file",
    // which differs from their order in the chain.
    shapes_ = {ended("scan", 1700000001), ended("old", 1700000000), hashing("hash")};
    for (int job = 0; job < 12; ++job) shapes_.push_back(hashing("hash-file", 2));
    shapes_.push_back(ended("hash-file", 1700000009, 2));
    for (int i = 0; i < 3; ++i) shapes_.push_back(pending("later"));
  }
  std::vector<PhaseShape> shapes_;
};

TEST_F(HeightBound, TheFrameTakesAtMostTheRowsButOneAndCountsWhatItLeftOut) {
  const snapshot::DescribedSnapshot snapshot = describedPhases(shapes_);
  for (int height = 1; height <= 24; ++height) {
    const std::vector<std::string> lines = frameLines(snapshot, live(100, height));
    SCOPED_TRACE(testing::Message() << height << " rows");
    // One row stays free below the frame, but even a height of 1 still gets one line.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(std::max(1, height - 1)));
    EXPECT_TRUE(std::regex_search(lines.back(), std::regex("3 pending$"))) << lines.back();
  }
  // 16 lines and the pending count: all of them from 18 rows on.
  EXPECT_EQ(frameLines(snapshot, live(100, 18)).size(), 17U);
  EXPECT_EQ(frameLines(snapshot, live(100, 18)).back(), "3 pending");
}

TEST_F(HeightBound, EndedPhasesGoFirstTheLongestEndedFirstThenRunningOnesFromTheEnd) {
  const snapshot::DescribedSnapshot snapshot = describedPhases(shapes_);
  // 14 rows: 13 lines, the last the summary: the 13 bars fit, and of the
  // three ended phases none.
  std::vector<std::string> lines = frameLines(snapshot, live(100, 15));
  // Fifteen rows leave fourteen lines: thirteen bars and the summary.
  ASSERT_EQ(lines.size(), 14U);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^hash +\\[")));
  EXPECT_EQ(lines.back(), "... and 3 more ended, 3 pending");
  // Two more rows: the two that ended last come back, in tree order.
  lines = frameLines(snapshot, live(100, 17));
  // Sixteen lines hold the thirteen bars, two ended phases and the summary. "old" ended first, at
  // 1700000000, and is the one still left out.
  ASSERT_EQ(lines.size(), 16U);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^scan +finished"))) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[14], std::regex("^  hash-file +finished"))) << lines[14];
  EXPECT_EQ(lines.back(), "... and 1 more ended, 3 pending");
  // Six rows: four bars, the parent's first.
  lines = frameLines(snapshot, live(100, 6));
  // Five lines are four bars and the summary, so 13 - 4 = 9 running phases are counted as left
  // out.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^hash +\\[")));
  EXPECT_TRUE(std::regex_search(lines[3], std::regex("^  hash-file +\\[")));
  EXPECT_EQ(lines.back(), "... and 9 more running, 3 more ended, 3 pending");
  // Too narrow for the whole summary: shorter words, then fewer counts.
  EXPECT_EQ(frameLines(snapshot, live(40, 6)).back(), "+9 running, +3 ended, 3 pending");
  // The full summary takes 47 columns and the short form 31. Width 40 allows 39, so the short form
  // is used; width 30 allows 29, so the ended count goes and 21 columns remain; width 12 allows
  // 11, which only the 10 of "+9 running" fit.
  EXPECT_EQ(frameLines(snapshot, live(30, 6)).back(), "+9 running, 3 pending");
  EXPECT_EQ(frameLines(snapshot, live(12, 6)).back(), "+9 running");
}

TEST(FrameLines, PlainLinesHaveTheStateAndNoBar) {
  const std::vector<std::string> lines = frameLines(
      describedPhases({ended("scan"), hashing("hash"), hashing("hash-file", 1), pending("verify")}),
      {TerminalKind::kPlain, 0, 0, 0});
  // A width and height of 0 set no limit here. Only the two running phases get lines; the ended
  // and the pending one get neither a line nor a count.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0],
            "hash           running  43%  112.6/256.0 MiB  128.0 MiB/s  0:01 left  large-06.bin");
  EXPECT_TRUE(std::regex_search(lines[1], std::regex("^  hash-file +running +43%")));
}

TEST(FrameLines, AnEmptyChainHasNoLines) {
  EXPECT_TRUE(frameLines(describedPhases({}), live(80)).empty());
}

// A host that writes its own phases and gives no describer still gets
// bars: statuses 1 and 4 are read as running and finished.
TEST(FrameLines, AnEmptyDescriberDrawsBarsForRunningAndALineForFinished) {
  snapshot::Snapshot chain;
  chain.phases.resize(3);
  // In the order of the phases below: one read as running, one as finished, and one that the empty
  // describer cannot place.
  const int statuses[] = {Vp_ProgressCallbacks::kStatus1, Vp_ProgressCallbacks::kStatus4,
                          Vp_ProgressCallbacks::kStatus0};
  for (int i = 0; i < 3; ++i) {
    snapshot::PhaseSnapshot& phase = chain.phases[static_cast<std::size_t>(i)];
    phase.position = i;
    // With no describer to name it, a phase is shown by this id, as "id1" for the first.
    phase.id = i + 1;
    phase.status = statuses[i];
    phase.total = 100;
    phase.processed = 40;
  }
  const std::vector<std::string> lines =
      frameLines(snapshot::describeSnapshot(chain, snapshot::Describer()), live(80));
  // The third phase is not taken for a pending one: it has a line of its own and there is no
  // pending count.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^id1 +\[[#.]+\] +40%)"))) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^id2 +finished)"))) << lines[1];
  // A status the describer cannot place is shown by its name, with no bar.
  EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(^id3 +status0)"))) << lines[2];
}

}  // namespace
}  // namespace term
}  // namespace vorpa
