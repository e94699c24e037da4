// SPDX-License-Identifier: MIT
#include "job/byte_units.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace demo {
namespace {

struct UnitCase {
  std::uintmax_t bytes;
  int shift;
  int units;
};

class ByteUnitsTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(ByteUnitsTest, PicksTheSmallestUnitThatFitsAnInt) {
  const UnitCase& c = GetParam();
  EXPECT_EQ(unitShiftFor(c.bytes), c.shift);
  EXPECT_EQ(bytesInUnits(c.bytes, c.shift), c.units);
}

constexpr std::uintmax_t kKib = 1024;
constexpr std::uintmax_t kTib = std::uintmax_t{1} << 40;
constexpr std::uintmax_t kMaxKibBytes = std::uintmax_t{INT_MAX} * kKib;

INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteUnitsTest,
    ::testing::Values(UnitCase{0, 10, 0}, UnitCase{1, 10, 1}, UnitCase{kKib, 10, 1},
                      UnitCase{kKib + 1, 10, 2},
                      // the last size KiB can count, and the first one it cannot
                      UnitCase{kMaxKibBytes, 10, INT_MAX}, UnitCase{kMaxKibBytes + 1, 20, 2097152},
                      // a 3 TiB file, which KiB would cap at INT_MAX
                      UnitCase{3 * kTib, 20, 3 << 20},
                      UnitCase{std::uintmax_t{3000} * kTib, 30, 3000 << 10},
                      UnitCase{std::uintmax_t{1} << 62, 40, 1 << 22}));

TEST(ByteUnits, CapsWhatNoUnitFits) {
  EXPECT_EQ(unitShiftFor(UINTMAX_MAX), 40);
  EXPECT_EQ(bytesInUnits(UINTMAX_MAX, 40), 16777216);  // 2^64 / 2^40, rounded up
  EXPECT_EQ(bytesInUnits(UINTMAX_MAX, 10), INT_MAX);
}

}  // namespace
}  // namespace demo
