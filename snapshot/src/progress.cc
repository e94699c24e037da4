// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/progress.h"

#include <algorithm>
#include <cmath>

#include "vorpa/snapshot/described.h"

namespace vorpa {
namespace snapshot {

std::optional<double> fractionOf(const PhaseSnapshot& phase) {
  if (phase.total <= 0 || phase.processed < 0) return std::nullopt;
  // The cast comes first, as integer division would give 0 for 1 of 2. A count past its total, 150
  // of 100, gives 1.
  return std::min(1.0, static_cast<double>(phase.processed) / phase.total);
}

std::optional<double> inUnits(double count, const CountUnit& unit) {
  // Written as a negation so that NaN is turned away too.
  if (!(count >= 0) || unit.shift < 0 || unit.shift > 63) return std::nullopt;
  // Scales by a power of two and keeps fractions: 1.5 with shift 10 is 1536.
  return std::ldexp(count, unit.shift);
}

std::optional<double> jobSeconds(const Snapshot& snapshot) {
  const JobReport& job = snapshot.job;
  const auto known = [](const std::optional<double>& at) { return at && std::isfinite(*at); };
  if (!known(job.startedAt)) return std::nullopt;
  std::optional<double> end = job.finishedAt;
  // A running job is measured to the snapshot, even if a finishedAt is set.
  if (job.outcome == Outcome::kRunning) end = unixSeconds(snapshot.takenAt);
  if (!known(end) || *end < *job.startedAt) return std::nullopt;
  return *end - *job.startedAt;
}

}  // namespace snapshot
}  // namespace vorpa
