// SPDX-License-Identifier: MIT
#include "amounts.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpa {
namespace term {
namespace {

// Pins the exact wording of amounts, rates, times and percentages by comparing each result with a
// literal. These units have a shift of 0, so counts are taken as they stand.
const snapshot::CountUnit kBytes{"bytes", 0};
const snapshot::CountUnit kFiles{"files", 0};
const snapshot::CountUnit kNone{"", 0};

TEST(Amounts, BytesTakeABinaryPrefixAndCountsStayWholeUpToAMillion) {
  EXPECT_EQ(amountText(0, kBytes), "0 B");
  EXPECT_EQ(amountText(1023, kBytes), "1023 B");
  EXPECT_EQ(amountText(1024, kBytes), "1.0 KiB");
  EXPECT_EQ(amountText(271254528, kBytes), "258.7 MiB");
  EXPECT_EQ(amountText(1.5 * 1099511627776.0 * 1048576.0, kBytes), "1.5 EiB");
  EXPECT_EQ(amountText(999999, kFiles), "999999 files");
  EXPECT_EQ(amountText(1234567, kFiles), "1.2M files");
  EXPECT_EQ(amountText(42, kNone), "42");
  EXPECT_EQ(numberText(271254528, kBytes), "258.7");
  // The unit's name is escaped as well: its ESC byte comes out as the four characters \x1b.
  EXPECT_EQ(amountText(3, {"\x1b[2J", 0}), "3 \\x1b[2J");
}

TEST(Amounts, DoneOfTotalIsInTheUnitOfTheLarger) {
  EXPECT_EQ(doneOfText(118111600, 268435456, kBytes), "112.6/256.0 MiB");
  // 512 alone would read 512 B; beside 2048 it is divided by 1024 too, giving 0.5.
  EXPECT_EQ(doneOfText(512, 2048, kBytes), "0.5/2.0 KiB");
  EXPECT_EQ(doneOfText(120, 300, kFiles), "120/300 files");
  EXPECT_EQ(doneOfText(3, 4, kNone), "3/4");
}

TEST(Amounts, RatesAndTimes) {
  EXPECT_EQ(rateText(134217728, kBytes), "128.0 MiB/s");
  EXPECT_EQ(rateText(100, kBytes), "100 B/s");
  EXPECT_EQ(rateText(0.4, kFiles), "0.4 files/s");
  EXPECT_EQ(rateText(3.5, kNone), "3.5/s");
  EXPECT_EQ(durationText(0), "0:00");
  EXPECT_EQ(durationText(65.4), "1:05");
  EXPECT_EQ(durationText(3723), "1:02:03");
  EXPECT_EQ(durationText(1e300), "99:59:59+");
  EXPECT_EQ(percentText(0.4399), "43%");
  // Percentages are cut, not rounded, so 0.999 does not read as 100% yet.
  EXPECT_EQ(percentText(0.999), "99%");
  EXPECT_EQ(percentText(1), "100%");
}

TEST(Amounts, ACountIsShiftedIntoItsUnit) {
  EXPECT_EQ(amountOf(3, {"bytes", 10}), 3072.0);
  EXPECT_EQ(amountOf(-1, {"bytes", 10}), std::nullopt);
  // A shift by 64 is undefined for a 64-bit integer, so this unit gives no amount.
  EXPECT_EQ(amountOf(3, {"bytes", 64}), std::nullopt);
}

}  // namespace
}  // namespace term
}  // namespace vorpa
