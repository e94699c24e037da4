// SPDX-License-Identifier: MIT
#include "report/visible_text.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "terminal_text.h"

namespace demo {
namespace {

// The width in columns is that of the escaped form, so an escape such as \x1b counts as four.
struct EscapeCase {
  const char* name;
  std::string raw;
  std::string visible;
  int columns;
};

// GoogleTest finds this through the type's namespace and shows the case name in its messages
// instead of dumping the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class VisibleTextEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(VisibleTextEscapes, ShowsEveryControlAsAnEscape) {
  const EscapeCase& hostile = GetParam();
  const std::string visible = visibleText(hostile.raw);
  EXPECT_EQ(visible, hostile.visible);
  EXPECT_TRUE(writesNothingToTheTerminal(visible));
  // visibleColumns takes the raw name and textColumns the text already escaped; the two must
  // agree. Passing the escaped text to visibleColumns would count its backslashes twice.
  EXPECT_EQ(visibleColumns(hostile.raw), hostile.columns);
  EXPECT_EQ(textColumns(visible), hostile.columns);
}

// ClearScreen counts 1 + 4 + 3 + 1 = 9: a control or invalid byte takes four columns, while
// newline, tab and return take two. A backslash is doubled, so a name that spells out \x1b (5
// columns) cannot pass for a real escape byte (4). Bidirectional controls are valid UTF-8 but
// would reorder the text, so their three bytes are escaped one by one: 12 + 2 = 14. Wide
// characters count two columns and combining marks none. Some literals are split because a
// following hex digit would join the escape.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, VisibleTextEscapes,
    testing::Values(EscapeCase{"ClearScreen", "a\x1b[2Jb", "a\\x1b[2Jb", 9},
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
    CaseName());

// One raw name and one width, with the result expected from each of the two ways to shorten it.
struct ShortenCase {
  const char* name;
  std::string raw;
  int columns;
  std::string middle;
  std::string tail;
};

void PrintTo(const ShortenCase& c, std::ostream* out) { *out << c.name; }

class VisibleTextShortens : public testing::TestWithParam<ShortenCase> {};

TEST_P(VisibleTextShortens, OnGlyphBoundariesWithinTheColumns) {
  const ShortenCase& shortened = GetParam();
  // Both functions take the raw name and escape it themselves, so the width limits the escaped
  // text.
  const std::string middle = shortenMiddle(shortened.raw, shortened.columns);
  const std::string tail = shortenTail(shortened.raw, shortened.columns);
  EXPECT_EQ(middle, shortened.middle);
  EXPECT_EQ(tail, shortened.tail);
  // A limit and not an equality: a wide character or an escape that does not fit whole is left
  // out, and its columns stay unused.
  EXPECT_LE(textColumns(middle), shortened.columns);
  EXPECT_LE(textColumns(tail), shortened.columns);
  EXPECT_TRUE(writesNothingToTheTerminal(middle));
  EXPECT_TRUE(writesNothingToTheTerminal(tail));
}

// KeepsTheFileName fills its 19 columns as 5 + 1 + 13 in the middle form and 1 + 18 in the tail
// form. WideCharactersWhole uses only 7 of 8, as 2 + 1 + 4, because another wide character needs
// two columns. In EscapeNeverCut two escapes and the ellipsis would need 9 of 7 columns, so one
// escape remains. CombiningMarkStaysWithItsLetter has 3 columns beside the ellipsis and gives one
// to the head and two to the end. At one column only the ellipsis is left, and at zero nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, VisibleTextShortens,
    testing::Values(
        ShortenCase{"Fits", "large-06.bin", 12, "large-06.bin", "large-06.bin"},
        ShortenCase{"KeepsTheFileName", "/usr/share/data/large-06.bin", 19,
                    "/usr/\xe2\x80\xa6/large-06.bin", "\xe2\x80\xa6/data/large-06.bin"},
        ShortenCase{"HalvesANameWithoutSlash", "abcdefghijkl", 7, "abc\xe2\x80\xa6jkl",
                    "\xe2\x80\xa6ghijkl"},
        // Eight wide characters and ".txt": 20 columns.
        ShortenCase{"WideCharactersWhole",
                    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1"
                    "\xe3\x82\xa4\xe3\x83\xab.txt",
                    8, "\xe6\x97\xa5\xe2\x80\xa6.txt", "\xe2\x80\xa6\xe3\x83\xab.txt"},
        ShortenCase{"EscapesWhole",
                    "ab\x1b"
                    "cdefgh",
                    6,
                    "ab\xe2\x80\xa6"
                    "fgh",
                    "\xe2\x80\xa6"
                    "defgh"},
        ShortenCase{"EscapeNeverCut", "\x1b\x1b\x1b", 7, "\\x1b\xe2\x80\xa6", "\xe2\x80\xa6\\x1b"},
        ShortenCase{"CombiningMarkStaysWithItsLetter",
                    "abcde\xcc\x81"
                    "f",
                    4,
                    "a\xe2\x80\xa6"
                    "e\xcc\x81"
                    "f",
                    "\xe2\x80\xa6"
                    "de\xcc\x81"
                    "f"},
        ShortenCase{"OneColumn", "abcdef", 1, "\xe2\x80\xa6", "\xe2\x80\xa6"},
        ShortenCase{"NoColumns", "abcdef", 0, "", ""}),
    CaseName());

TEST(CutToColumns, StopsBeforeACharacterThatDoesNotFit) {
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 6 columns
  // Two characters take 4 columns and a third would make 6, so the cut comes back one column short
  // and, unlike the shortening functions, adds no ellipsis.
  EXPECT_EQ(cutToColumns(wide, 5), "\xe6\x97\xa5\xe6\x9c\xac");
  // The combining mark has no width, so it still belongs to the first column even though its
  // letter has filled it.
  EXPECT_EQ(cutToColumns("e\xcc\x81x", 1), "e\xcc\x81");
  // Text narrower than the limit is returned as it is, without padding.
  EXPECT_EQ(cutToColumns("plain", 9), "plain");
  EXPECT_EQ(cutToColumns("plain", 0), "");
}

}  // namespace
}  // namespace demo
