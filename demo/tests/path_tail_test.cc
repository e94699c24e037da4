// SPDX-License-Identifier: MIT
#include "job/path_tail.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "vorpa/snapshot/text_bytes.h"

namespace demo {

using vorpa::snapshot::isValidUtf8;
namespace {

// Checks how pathTail shortens a path: one within the limit comes back as it is, a longer one
// becomes an ellipsis followed by its last bytes. The ellipsis takes three bytes of the limit,
// which is 255 unless the caller passes another. Where the path is UTF-8, the cut falls between
// characters.
const std::string kEllipsis = "\xE2\x80\xA6";

TEST(PathTail, KeepsAPathThatFits) {
  const std::string path(255, 'a');
  EXPECT_EQ(pathTail(path), path);
  EXPECT_EQ(pathTail(""), "");
}

TEST(PathTail, KeepsTheEndOfALongPath) {
  const std::string path = std::string(300, 'd') + "/file-name.bin";
  const std::string tail = pathTail(path);
  EXPECT_EQ(tail.size(), 255U);
  EXPECT_EQ(tail.substr(0, 3), kEllipsis);
  // 255 less the 3 bytes of the ellipsis leaves 252 for the end of the path.
  EXPECT_EQ(tail.substr(3), path.substr(path.size() - 252));
}

struct CharacterCase {
  const char* name;
  std::string character;  // one UTF-8 character
};

void PrintTo(const CharacterCase& c, std::ostream* out) { *out << c.name; }

// A path of multi-byte characters, cut at every offset within one: the
// tail starts on a character and is valid UTF-8.
class PathTailBoundaryTest : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(PathTailBoundaryTest, CutsOnACharacterBoundary) {
  const std::string& character = GetParam().character;
  for (std::size_t extra = 0; extra < character.size(); ++extra) {
    std::string path(extra, 'x');
    while (path.size() < 400) path += character;
    const std::string tail = pathTail(path, 20);
    SCOPED_TRACE(extra);
    EXPECT_LE(tail.size(), 20U);
    // The tail falls short by less than one character: 17 of the 20 bytes follow the ellipsis,
    // four-byte characters fill 16 of them, and the tail is 19 bytes, above 20 - 4.
    EXPECT_GT(tail.size(), 20U - character.size());
    EXPECT_TRUE(isValidUtf8(tail));
    EXPECT_EQ(path.substr(path.size() - (tail.size() - 3)), tail.substr(3));
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, PathTailBoundaryTest,
                         ::testing::Values(CharacterCase{"TwoBytes", "\xC3\xA9"},
                                           CharacterCase{"ThreeBytes", "\xE2\x82\xAC"},
                                           CharacterCase{"FourBytes", "\xF0\x9F\x98\x80"}),
                         CaseName());

TEST(PathTail, TakesBytesThatAreNotUtf8AsTheyCome) {
  const std::string path(300, '\xFF');
  const std::string tail = pathTail(path);
  // 0xFF occurs in no UTF-8 character, so there is no boundary to move to and all 252 bytes stay.
  EXPECT_EQ(tail, kEllipsis + std::string(252, '\xFF'));
}

}  // namespace
}  // namespace demo
