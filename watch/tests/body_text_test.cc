// SPDX-License-Identifier: MIT
#include "body_text.h"

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace vorpa {
namespace watch {
namespace {

std::size_t page() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// Pieces of sizes about and across page bounds, each of its own bytes, to
// about 3 MiB: the mapping grows many times, and may move.
TEST(BodyText, KeepsEveryByteAcrossGrowthAndEndsAtItsSizeInWholePages) {
  const std::size_t sizes[] = {1, page() - 1, page(), page() + 1, 3, 100000, 2 * page(), 7};
  BodyText text;
  std::string expected;
  for (std::size_t round = 0; expected.size() < (3u << 20); ++round) {
    for (const std::size_t size : sizes) {
      const std::string piece(size, static_cast<char>('a' + (round + size) % 26));
      text.append(piece);
      expected += piece;
    }
  }
  text.append("");
  EXPECT_EQ(text.view(), expected);
  EXPECT_GE(text.capacity(), text.size());
  text.shrinkToFit();
  EXPECT_EQ(text.view(), expected);
  EXPECT_EQ(text.capacity(), (expected.size() + page() - 1) / page() * page());
  text.append("tail");
  EXPECT_EQ(text.view(), expected + "tail");
}

TEST(BodyText, EmptyMapsNothingAndACopyTakesItsPagesOnly) {
  const BodyText empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_STREQ(empty.data(), "");
  EXPECT_EQ(BodyText("").capacity(), 0u);
  const BodyText copy(std::string(page(), 'x'));
  EXPECT_EQ(copy.capacity(), page());
  EXPECT_EQ(copy.view(), std::string(page(), 'x'));
  EXPECT_EQ(BodyText("y").capacity(), page());
}

TEST(BodyText, MovesItsPagesAndLeavesTheSourceEmpty) {
  BodyText first("first");
  BodyText second(std::move(first));
  EXPECT_EQ(second.view(), "first");
  // A moved-from text is empty, and may be appended to again.
  EXPECT_EQ(first.size(), 0u);      // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(first.capacity(), 0u);  // NOLINT(bugprone-use-after-move)
  BodyText third("third");
  third = std::move(second);
  EXPECT_EQ(third.view(), "first");
  BodyText& alias = third;
  third = std::move(alias);
  EXPECT_EQ(third.view(), "first");
  first.append("again");  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(first.view(), "again");
}

// Resident pages of this process, from the kernel.
std::size_t residentPages() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident;
}

// What a body held goes back to the system when it goes, whatever the
// allocator keeps of its own.
TEST(BodyText, GivesItsPagesBackWhenItGoes) {
  const std::size_t bytes = 64u << 20;
  const std::size_t before = residentPages();
  {
    BodyText text;
    const std::string piece(1u << 20, 'z');
    while (text.size() < bytes) text.append(piece);
    text.shrinkToFit();
    EXPECT_GE(residentPages(), before + bytes / page() * 9 / 10);
  }
  EXPECT_LT(residentPages(), before + bytes / page() / 10);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
