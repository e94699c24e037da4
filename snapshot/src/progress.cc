// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/progress.h"

#include <algorithm>
#include <cmath>

namespace vorpa {
namespace snapshot {

std::optional<double> fractionOf(const PhaseSnapshot& phase) {
  // No fraction without a positive total and a known count; this also rules out dividing by 0.
  if (phase.total <= 0 || phase.processed < 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(phase.processed) / phase.total);
}

std::optional<double> inUnits(double count, const CountUnit& unit) {
  // The negated comparison turns NaN away too.
  if (!(count >= 0) || unit.shift < 0 || unit.shift > 63) return std::nullopt;
  // Multiplies by 2^shift: 3 with a shift of 10 is 3072.
  return std::ldexp(count, unit.shift);
}

}  // namespace snapshot
}  // namespace vorpa
