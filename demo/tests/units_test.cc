// SPDX-License-Identifier: MIT
#include "job/units.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "case_name.h"

namespace demo {
namespace {

struct UnitCase {
  std::uintmax_t bytes;
  int shift;
  int units;
};

void PrintTo(const UnitCase& c, std::ostream* out) { *out << c.bytes << " bytes"; }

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
                      UnitCase{std::uintmax_t{1} << 62, 40, 1 << 22}),
    [](const ::testing::TestParamInfo<UnitCase>& test) {
      return std::to_string(test.param.bytes) + "_bytes";
    });

TEST(ByteUnits, CapsWhatNoUnitFits) {
  EXPECT_EQ(unitShiftFor(UINTMAX_MAX), 40);
  EXPECT_EQ(bytesInUnits(UINTMAX_MAX, 40), 16777216);  // 2^64 / 2^40, rounded up
  EXPECT_EQ(bytesInUnits(UINTMAX_MAX, 10), INT_MAX);
}

// What each phase counts, by id: the names every view shows and how its
// rate relates to its count.
struct PhaseUnitCase {
  const char* name;
  int id;
  Counted counted;
  const char* unitAtShift20;  // what countUnit() names at a shift of 20
  const char* rate;           // rateUnit(), null for none
};

void PrintTo(const PhaseUnitCase& c, std::ostream* out) { *out << c.name; }

class PhaseUnitsTest : public ::testing::TestWithParam<PhaseUnitCase> {};

TEST_P(PhaseUnitsTest, CountAndRateUnitsAgree) {
  const PhaseUnitCase& c = GetParam();
  EXPECT_EQ(countedBy(c.id), c.counted);
  EXPECT_STREQ(countUnit(c.id, 20), c.unitAtShift20);
  EXPECT_STREQ(rateUnit(c.id), c.rate);
  const PhaseInfo info{7, 0, 20, 3.5, 0.0, ""};
  const double amount = c.rate == nullptr ? 0.0 : c.counted == Counted::kFiles ? 7.0 : 3.5;
  EXPECT_EQ(rateAmount(c.id, info), amount);
  if (c.rate != nullptr) {
    EXPECT_EQ(rateUnitsPerCount(c.id, 20), 1.0);  // a file a file, a MiB a MiB
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, PhaseUnitsTest,
    ::testing::Values(PhaseUnitCase{"Scan", kScanId, Counted::kFiles, "files", "files/s"},
                      PhaseUnitCase{"Hash", kHashId, Counted::kBytes, "MiB", "MiB/s"},
                      PhaseUnitCase{"Verify", kVerifyId, Counted::kBytes, "MiB", "MiB/s"},
                      PhaseUnitCase{"Manifest", kManifestId, Counted::kFiles, "files", nullptr},
                      PhaseUnitCase{"HashFile", kHashFileId, Counted::kBytes, "MiB", "MiB/s"},
                      PhaseUnitCase{"VerifyFile", kVerifyFileId, Counted::kBytes, "MiB", "MiB/s"}),
    CaseName());

// A byte count's unit follows the shift it was published with, and so does
// the share of a MiB that one unit of it is.
TEST(ByteUnits, NamesAndScalesEachShift) {
  const struct {
    int shift;
    const char* name;
    double mibPerUnit;
  } cases[] = {
      {10, "KiB", 1.0 / 1024}, {20, "MiB", 1.0}, {30, "GiB", 1024.0}, {40, "TiB", 1048576.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    EXPECT_STREQ(countUnit(kHashId, c.shift), c.name);
    EXPECT_EQ(rateUnitsPerCount(kHashId, c.shift), c.mibPerUnit);
  }
  // Before a hashing phase publishes, its shift reads as 0, which names KiB.
  EXPECT_STREQ(countUnit(kHashId, 0), "KiB");
  EXPECT_EQ(mebibytes(std::uintmax_t{3} << 19), 1.5);
}

}  // namespace
}  // namespace demo
