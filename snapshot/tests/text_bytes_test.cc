// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/text_bytes.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorpa {
namespace snapshot {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The bytes are a view, not a string: a sequence cut by the end of the view
// must not be read on into the bytes after it.
struct SequenceCase {
  std::string_view bytes;
  std::size_t at;
  std::size_t length;
};

// GoogleTest would otherwise print the structs' bytes, padding included.
void PrintTo(const SequenceCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.bytes) << " at " << row.at;
}

class SequenceLength : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceLength, AcceptsOnlyShortestFormsOfScalarValues) {
  const SequenceCase& c = GetParam();
  EXPECT_EQ(utf8SequenceLength(c.bytes, c.at), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, SequenceLength,
    ::testing::Values(
        // ASCII, NUL included, and the first and last of each length.
        SequenceCase{"\0"sv, 0, 1}, SequenceCase{"\x7f", 0, 1}, SequenceCase{"\xc2\x80", 0, 2},
        SequenceCase{"\xdf\xbf", 0, 2}, SequenceCase{"\xe0\xa0\x80", 0, 3},
        SequenceCase{"\xef\xbf\xbf", 0, 3}, SequenceCase{"\xf0\x90\x80\x80", 0, 4},
        SequenceCase{"\xf4\x8f\xbf\xbf", 0, 4},
        // Overlong forms.
        SequenceCase{"\xc0\xaf", 0, 0}, SequenceCase{"\xc1\xbf", 0, 0},
        SequenceCase{"\xe0\x9f\xbf", 0, 0}, SequenceCase{"\xf0\x8f\xbf\xbf", 0, 0},
        // Surrogates, and the values just outside them.
        SequenceCase{"\xed\x9f\xbf", 0, 3}, SequenceCase{"\xed\xa0\x80", 0, 0},
        SequenceCase{"\xed\xbf\xbf", 0, 0}, SequenceCase{"\xee\x80\x80", 0, 3},
        // Above U+10FFFF, and lead bytes that never start a sequence.
        SequenceCase{"\xf4\x90\x80\x80", 0, 0}, SequenceCase{"\xf5\x80\x80\x80", 0, 0},
        SequenceCase{"\xff", 0, 0}, SequenceCase{"\x80", 0, 0},
        // Truncated at the end of the text, or by a byte that continues nothing.
        SequenceCase{"a\xc3", 1, 0}, SequenceCase{std::string_view("\xc3\xa9", 1), 0, 0},
        SequenceCase{std::string_view("\xe6\x97\xa5", 2), 0, 0}, SequenceCase{"\xe6\x97", 0, 0},
        SequenceCase{"\xf0\x9f\x93", 0, 0}, SequenceCase{"\xe6\x41\x41", 0, 0},
        SequenceCase{"\xe6\x97\xc3\xa9", 0, 0}, SequenceCase{"\xf0\x9f\x93\x41", 0, 0},
        // The offset is honoured.
        SequenceCase{"\xff\xe6\x97\xa5", 1, 3}));

struct RepairCase {
  std::string bytes;
  std::string repaired;  // with U+FFFD for each bad byte
};

void PrintTo(const RepairCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.bytes);
}

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, ReplacesEachBadByteAndKeepsValidText) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(validUtf8(c.bytes), c.repaired);
  EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.repaired);
  EXPECT_TRUE(isValidUtf8(validUtf8(c.bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Repair,
    ::testing::Values(RepairCase{"", ""}, RepairCase{"a\0b"s, "a\0b"s},
                      RepairCase{"caf\xc3\xa9 \xf0\x9f\x93\x81", "caf\xc3\xa9 \xf0\x9f\x93\x81"},
                      RepairCase{"\xff\xfe x \xc3", "\xef\xbf\xbd\xef\xbf\xbd x \xef\xbf\xbd"},
                      // A truncated sequence is bad byte by byte, and what
                      // follows it is read afresh.
                      RepairCase{"\xe6\x97\xc3\xa9", "\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9"},
                      RepairCase{"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      RepairCase{"\xef\xbf\xbd", "\xef\xbf\xbd"}));

TEST(Base64, EncodesTheVectorsOfRfc4648AndEveryByte) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // High bytes must not sign-extend; a NUL is a byte like any other.
      {"\xff\xfe\xfd", "//79"},
      {"\0"s, "AA=="},
      {"\xfb\xef\xbe", "++++"}};
  for (const auto& [bytes, encoded] : vectors) {
    EXPECT_EQ(base64(bytes), encoded) << bytes;
    std::string decoded = "left over";
    EXPECT_TRUE(decodeBase64(encoded, decoded)) << encoded;
    EXPECT_EQ(decoded, bytes) << encoded;
  }
}

TEST(Base64, DecodesEveryByteAndNothingThatBase64NeverGives) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    std::string decoded;
    ASSERT_TRUE(decodeBase64(base64(all.substr(0, length)), decoded)) << length;
    EXPECT_EQ(decoded, all.substr(0, length));
  }
  // Short, padding in the wrong place, bits past the last byte, characters
  // outside the alphabet.
  for (const std::string& bad : {"Zg="s, "Zg"s, "Z==="s, "===="s, "Zg==Zg=="s, "Zm9v="s, "Zh=="s,
                                 "Zm9="s, "Zm 9"s, "Zm9\n"s, "Zm-_"s, "Zm9\0"s}) {
    std::string decoded;
    EXPECT_FALSE(decodeBase64(bad, decoded)) << bad;
  }
}

struct VisibleCase {
  std::string_view bytes;
  std::string_view shown;
};

void PrintTo(const VisibleCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.bytes);
}

class VisibleUtf8 : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleUtf8, ShowsNoControlButNewlineAndNoByteThatIsNotUtf8) {
  EXPECT_EQ(visibleUtf8(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, VisibleUtf8,
    ::testing::Values(VisibleCase{"", ""}, VisibleCase{"plain \\ \"x\"", "plain \\ \"x\""},
                      VisibleCase{"a\nb", "a\nb"}, VisibleCase{"\x1b[2J", "\\x1b[2J"},
                      VisibleCase{"\a\t\r\x7f", "\\x07\\x09\\x0d\\x7f"},
                      VisibleCase{"\0"sv, "\\x00"},
                      // C1 controls, first and last, and U+00A0 just past them.
                      VisibleCase{"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0",
                                  "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0"},
                      // An override and an isolate; U+2029 is no control.
                      VisibleCase{"\xe2\x80\xae\xe2\x81\xa6\xe2\x80\xa9",
                                  "\\xe2\\x80\\xae\\xe2\\x81\\xa6\xe2\x80\xa9"},
                      VisibleCase{"\xff\xc3", "\xef\xbf\xbd\xef\xbf\xbd"},
                      VisibleCase{"caf\xc3\xa9 \xf0\x9f\x93\x81", "caf\xc3\xa9 \xf0\x9f\x93\x81"}));

TEST(ReadCharacter, TellsControlsAndBadBytesFromPrintableCharacters) {
  const std::string_view text = "a\xc2\x9b\xe6\x97\xa5\xff";
  const TextCharacter a = readCharacter(text, 0);
  EXPECT_EQ(a.kind, TextCharacter::kPrintable);
  EXPECT_EQ(a.code, U'a');
  const TextCharacter csi = readCharacter(text, 1);
  EXPECT_EQ(csi.kind, TextCharacter::kControl);
  EXPECT_EQ(csi.length, 2u);
  EXPECT_EQ(csi.code, U'\u009b');
  const TextCharacter sun = readCharacter(text, 3);
  EXPECT_EQ(sun.kind, TextCharacter::kPrintable);
  EXPECT_EQ(sun.length, 3u);
  EXPECT_EQ(sun.code, U'\u65e5');
  const TextCharacter bad = readCharacter(text, 6);
  EXPECT_EQ(bad.kind, TextCharacter::kNotUtf8);
  EXPECT_EQ(bad.length, 1u);
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
