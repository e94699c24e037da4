// SPDX-License-Identifier: MIT
// The unit a hashing phase counts its total and processed count in: KiB
// for most trees, larger for trees whose size in KiB would not fit an int.

#ifndef VORPA_DEMO_BYTE_UNITS_H_
#define VORPA_DEMO_BYTE_UNITS_H_

#include <cstdint>

namespace demo {

// The smallest of 10, 20, 30 and 40 for which bytes, counted in units of
// 1 << shift bytes, fits an int (40 for anything larger).
int unitShiftFor(std::uintmax_t bytes);

// bytes in units of 1 << shift, rounded up, so that a started unit counts;
// at most INT_MAX.
int bytesInUnits(std::uintmax_t bytes, int shift);

}  // namespace demo

#endif  // VORPA_DEMO_BYTE_UNITS_H_
