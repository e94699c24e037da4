// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/visible_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal_safe.h"
#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"

namespace vorpa {
namespace snapshot {
namespace {

using testing::writesNothingToTheTerminal;

// Checks how raw names turn into text that a terminal shows but does not act on, how wide that
// text is, and how it is cut to a width. Two tables drive the tests: rows of one give a raw text
// with its escaped form and width, rows of the other give a width limit with three shortened
// forms. Each parameterized test reads one row, calls the functions on the raw text and compares
// the results with the row. A last test covers the plain cut, which adds no ellipsis.
struct EscapeCase {
  const char* what;
  std::string raw;
  std::string visible;
  // Terminal columns of the escaped text, not bytes: the six bytes of the "Combining" row take 3
  // columns.
  int columns;
};

// Only the name: GoogleTest would print a case as its raw bytes, padding
// included.
void PrintTo(const EscapeCase& escape, std::ostream* out) { *out << escape.what; }

class VisibleTextEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(VisibleTextEscapes, ShowsEveryControlAsAnEscape) {
  const EscapeCase& hostile = GetParam();
  const std::string visible = visibleText(hostile.raw);
  EXPECT_EQ(visible, hostile.visible);
  // The helper looks for C0, DEL and C1 controls only, so for the bidi rows the comparison with
  // the expected text is what proves the escape.
  EXPECT_TRUE(writesNothingToTheTerminal(visible));
  // The width is asked for twice, from the raw text and from the escaped one, and both must agree:
  // "x\x7f" gives 5, one for x and four for the escape.
  EXPECT_EQ(visibleColumns(hostile.raw), hostile.columns);
  EXPECT_EQ(textColumns(visible), hostile.columns);
}

// A backslash in the input is doubled so that a spelled-out "\x1b" (5 columns) cannot be mistaken
// for the escape of a real ESC byte (4 columns). Some literals are split because a hex escape
// takes in every hex digit after it: without the split, the "b" after "\xae" would join the
// escape. The names become test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, VisibleTextEscapes,
    ::testing::Values(EscapeCase{"ClearScreen", "a\x1b[2Jb", "a\\x1b[2Jb", 9},
                      EscapeCase{"WindowTitle", "\x1b]0;TITLE\a", "\\x1b]0;TITLE\\x07", 16},
                      EscapeCase{"Colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", 18},
                      EscapeCase{"Newline", "one\ntwo", "one\\ntwo", 8},
                      EscapeCase{"TabAndReturn", "a\tb\r", "a\\tb\\r", 6},
                      EscapeCase{"Delete", "x\x7f", "x\\x7f", 5},
                      EscapeCase{"C1Introducer",
                                 "\xc2\x9b"
                                 "2J",
                                 "\\xc2\\x9b2J", 10},
                      EscapeCase{"InvalidByte", "name\xff.bin", "name\\xff.bin", 12},
                      EscapeCase{"TruncatedSequence", "\xe6\x97", "\\xe6\\x97", 8},
                      EscapeCase{"Overlong", "\xc0\xaf", "\\xc0\\xaf", 8},
                      EscapeCase{"Backslash", "a\\b", "a\\\\b", 4},
                      EscapeCase{"EscapeSpelledOut", "\\x1b", "\\\\x1b", 5},
                      EscapeCase{"BidiOverride",
                                 "a\xe2\x80\xae"
                                 "b",
                                 "a\\xe2\\x80\\xaeb", 14},
                      EscapeCase{"BidiEmbeddingFirst",
                                 "a\xe2\x80\xaa"
                                 "b",
                                 "a\\xe2\\x80\\xaab", 14},
                      EscapeCase{"BidiIsolateFirst",
                                 "a\xe2\x81\xa6"
                                 "b",
                                 "a\\xe2\\x81\\xa6b", 14},
                      EscapeCase{"BidiIsolateLast",
                                 "a\xe2\x81\xa9"
                                 "b",
                                 "a\\xe2\\x81\\xa9b", 14},
                      EscapeCase{"Wide", "\xe6\x97\xa5\xe6\x9c\xac.txt",
                                 "\xe6\x97\xa5\xe6\x9c\xac.txt", 8},
                      EscapeCase{"Combining", "e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9", 3},
                      EscapeCase{"Empty", "", "", 0}),
    [](const ::testing::TestParamInfo<EscapeCase>& test) { return test.param.what; });

struct ShortenCase {
  const char* what;
  std::string raw;
  // An upper limit, not the expected width: a result may be narrower when the next whole glyph
  // does not fit.
  int columns;
  std::string middle;
  std::string start;  // shortenStart(): the start dropped
  std::string end;    // shortenEnd(): the end dropped
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShortenCase.
void PrintTo(const ShortenCase& shortened, std::ostream* out) { *out << shortened.what; }

class VisibleTextShortens : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(VisibleTextShortens, OnGlyphBoundariesWithinTheColumns) {
  const ShortenCase& shortened = GetParam();
  // The order here is middle, start, end, and the three comparisons below rely on it.
  const std::string results[] = {shortenMiddle(shortened.raw, shortened.columns),
                                 shortenStart(shortened.raw, shortened.columns),
                                 shortenEnd(shortened.raw, shortened.columns)};
  EXPECT_EQ(results[0], shortened.middle);
  EXPECT_EQ(results[1], shortened.start);
  EXPECT_EQ(results[2], shortened.end);
  for (const std::string& result : results) {
    // Less-or-equal, because a wide character or an escape is kept or dropped whole: the
    // wide-character row has a limit of 8 but fills only 7 columns.
    EXPECT_LE(textColumns(result), shortened.columns);
    EXPECT_TRUE(writesNothingToTheTerminal(result));
  }
}

// A macro and not a constant, so that the compiler can join it to the literals beside it. It is
// three bytes long but one column wide.
#define ELLIPSIS "\xe2\x80\xa6"

// With a slash in the name, the middle form keeps the last part whole and gives the head what is
// left: of 19 columns, "/large-06.bin" takes 13 and the mark 1, which leaves 5 for "/usr/".
// Without a slash the rest is halved, 3 + 1 + 3 for a limit of 7. In "EscapesWhole" the end form
// stops at "ab", since the escape would make 2 + 4 + 1 = 7 columns where 6 are allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, VisibleTextShortens,
    ::testing::Values(
        ShortenCase{"Fits", "large-06.bin", 12, "large-06.bin", "large-06.bin", "large-06.bin"},
        ShortenCase{"KeepsTheFileName", "/usr/share/data/large-06.bin", 19,
                    "/usr/" ELLIPSIS "/large-06.bin", ELLIPSIS "/data/large-06.bin",
                    "/usr/share/data/la" ELLIPSIS},
        ShortenCase{"HalvesANameWithoutSlash", "abcdefghijkl", 7, "abc" ELLIPSIS "jkl",
                    ELLIPSIS "ghijkl", "abcdef" ELLIPSIS},
        // Eight wide characters and ".txt": 20 columns.
        ShortenCase{"WideCharactersWhole",
                    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1"
                    "\xe3\x82\xa4\xe3\x83\xab.txt",
                    8, "\xe6\x97\xa5" ELLIPSIS ".txt", ELLIPSIS "\xe3\x83\xab.txt",
                    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" ELLIPSIS},
        ShortenCase{"EscapesWhole",
                    "ab\x1b"
                    "cdefgh",
                    6, "ab" ELLIPSIS "fgh", ELLIPSIS "defgh", "ab" ELLIPSIS},
        ShortenCase{"EscapeNeverCut", "\x1b\x1b\x1b", 7, "\\x1b" ELLIPSIS, ELLIPSIS "\\x1b",
                    "\\x1b" ELLIPSIS},
        ShortenCase{"CombiningMarkStaysWithItsLetter",
                    "abcde\xcc\x81"
                    "f",
                    4,
                    "a" ELLIPSIS "e\xcc\x81"
                    "f",
                    ELLIPSIS "de\xcc\x81"
                             "f",
                    "abc" ELLIPSIS},
        // The tail of a long path, as a host stores it: one mark, never two.
        ShortenCase{"StoredTailLosesMoreOfItsStart",
                    ELLIPSIS "a-directory-with-a-rather-long-name-7/small-0079.bin", 20,
                    ELLIPSIS "me-7/small-0079.bin", ELLIPSIS "me-7/small-0079.bin",
                    ELLIPSIS "a-directory-with-a" ELLIPSIS},
        // Where the head had room for the stored mark alone, "……/small-0079.bin".
        ShortenCase{"StoredTailNeverTwoMarks",
                    ELLIPSIS "a-directory-with-a-rather-long-name-7/small-0079.bin", 17,
                    ELLIPSIS "7/small-0079.bin", ELLIPSIS "7/small-0079.bin",
                    ELLIPSIS "a-directory-wit" ELLIPSIS},
        ShortenCase{"StoredTailInFewColumns", ELLIPSIS "/small-0079.bin", 15,
                    ELLIPSIS "small-0079.bin", ELLIPSIS "small-0079.bin",
                    ELLIPSIS "/small-0079.b" ELLIPSIS},
        ShortenCase{"OneColumn", "abcdef", 1, ELLIPSIS, ELLIPSIS, ELLIPSIS},
        ShortenCase{"NoColumns", "abcdef", 0, "", "", ""}),
    [](const ::testing::TestParamInfo<ShortenCase>& test) { return test.param.what; });

#undef ELLIPSIS

TEST(CutToColumns, StopsBeforeACharacterThatDoesNotFit) {
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 6 columns
  // Two characters use 4 columns and a third would make 6, so the fifth column stays unused.
  EXPECT_EQ(cutToColumns(wide, 5), "\xe6\x97\xa5\xe6\x9c\xac");
  // The combining mark has no width of its own, so it still goes with its letter after the single
  // column is used up.
  EXPECT_EQ(cutToColumns("e\xcc\x81x", 1), "e\xcc\x81");
  EXPECT_EQ(cutToColumns("plain", 9), "plain");
  EXPECT_EQ(cutToColumns("plain", 0), "");
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
