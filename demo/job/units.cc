// SPDX-License-Identifier: MIT
#include "job/units.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace demo {
namespace {

// Derives units, counts and rates from a phase's id and its shift. unitShiftFor() and
// bytesInUnits() both round through roundedUp(), so a count with the shift chosen for the same
// size meets the INT_MAX cap only at shift 40.
constexpr int kMibShift = 20;

std::uintmax_t roundedUp(std::uintmax_t bytes, int shift) {
  const std::uintmax_t unit = std::uintmax_t{1} << shift;
  // Adding unit - 1 before dividing could wrap for huge sizes. 1025 bytes at shift 10 give 1 + 1 =
  // 2.
  return bytes / unit + (bytes % unit != 0 ? 1 : 0);
}

}  // namespace

double mebibytes(std::uintmax_t bytes) { return static_cast<double>(bytes) / kBytesPerMib; }

Counted countedBy(int id) {
  return id == kScanId || id == kManifestId ? Counted::kFiles : Counted::kBytes;
}

int unitShiftFor(std::uintmax_t bytes) {
  // 3 TiB is 3 * 2^30 KiB, above INT_MAX, so it gets shift 20 and counts 3145728.
  for (int shift : {10, 20, 30}) {
    if (roundedUp(bytes, shift) <= INT_MAX) return shift;
  }
  return 40;
}

int bytesInUnits(std::uintmax_t bytes, int shift) {
  return static_cast<int>(std::min<std::uintmax_t>(roundedUp(bytes, shift), INT_MAX));
}

const char* countUnit(int id, int unitShift) {
  if (countedBy(id) == Counted::kFiles) return "files";
  switch (unitShift) {
    case 20:
      return "MiB";
    case 30:
      return "GiB";
    case 40:
      return "TiB";
    default:
      return "KiB";
  }
}

const char* rateUnit(int id) {
  if (id == kScanId) return "files/s";
  if (id == kManifestId) return nullptr;
  return "MiB/s";
}

double rateAmount(int id, const PhaseInfo& info) {
  if (rateUnit(id) == nullptr) return 0.0;
  return id == kScanId ? info.filesDone : info.mibDone;
}

double rateUnitsPerCount(int id, int unitShift) {
  if (countedBy(id) == Counted::kFiles) return 1.0;
  // The exponent is negative below MiB: shift 10 gives 1/1024, shift 30 gives 1024.
  return std::ldexp(1.0, unitShift - kMibShift);
}

}  // namespace demo
