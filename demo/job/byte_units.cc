// SPDX-License-Identifier: MIT
#include "job/byte_units.h"

#include <algorithm>
#include <climits>

namespace demo {
namespace {

std::uintmax_t roundedUp(std::uintmax_t bytes, int shift) {
  const std::uintmax_t unit = std::uintmax_t{1} << shift;
  // Testing the remainder avoids the wrap that adding unit - 1 first could cause; 1025 bytes at
  // shift 10 give 1 + 1 = 2.
  return bytes / unit + (bytes % unit != 0 ? 1 : 0);
}

}  // namespace

int unitShiftFor(std::uintmax_t bytes) {
  for (int shift : {10, 20, 30}) {
    if (roundedUp(bytes, shift) <= INT_MAX) return shift;
  }
  return 40;
}

int bytesInUnits(std::uintmax_t bytes, int shift) {
  // Clamped before narrowing, since a shift below the one unitShiftFor() picks can exceed an int.
  return static_cast<int>(std::min<std::uintmax_t>(roundedUp(bytes, shift), INT_MAX));
}

}  // namespace demo
