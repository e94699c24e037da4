// SPDX-License-Identifier: MIT
// Numbers as the view writes them: amounts in a phase's unit, rates,
// durations and shares.  Each is whole or absent, never cut.

#ifndef VORPA_TERM_SRC_AMOUNTS_H_
#define VORPA_TERM_SRC_AMOUNTS_H_

#include <optional>
#include <string>

#include "vorpa/snapshot/describer.h"

namespace vorpa {
namespace term {

// "48%", rounded down so that only a whole phase shows "100%".
// REQUIRES: 0 <= fraction <= 1.
std::string percentText(double fraction);

// An amount of the unit's name (its shift already applied): for "bytes"
// with a binary prefix ("512 B", "129.9 MiB"); else the number and the
// name escaped ("120 files"); with no name, the number alone.
// REQUIRES: amount >= 0.
std::string amountText(double amount, const snapshot::CountUnit& unit);

// The amount alone, without the unit's name: what amountText() shows but
// for its last word, for a line too narrow for the name.
std::string numberText(double amount, const snapshot::CountUnit& unit);

// "129.9/258.7 MiB" or "120/300 files": processed and total in the unit of
// the larger, the name once.  REQUIRES: 0 <= processed, 0 <= total.
std::string doneOfText(double processed, double total, const snapshot::CountUnit& unit);

// "12.0 MiB/s", "52.0 files/s", "3.5/s".  REQUIRES: rate >= 0.
std::string rateText(double rate, const snapshot::CountUnit& unit);

// "0:05", "12:34", "1:02:03"; "99:59:59+" beyond 100 hours.
// REQUIRES: seconds >= 0.
std::string durationText(double seconds);

// A phase's total or processed count in counted units, the shift applied;
// none for a count not set (negative) or a shift outside 0..63.
std::optional<double> amountOf(int count, const snapshot::CountUnit& unit);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_AMOUNTS_H_
