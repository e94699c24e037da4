// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/described.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace snapshot {
namespace {

// Names made unique in chain order, as they are shown: two names that
// differ only in bytes that are not UTF-8 would otherwise be one series.
// The next suffix to try is kept by name, so that a thousand phases of one
// name cost a thousand tries.
void setIdentities(std::vector<DescribedPhase>& phases) {
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> nextSuffix;
  for (DescribedPhase& phase : phases) {
    const std::string name = visibleUtf8(phase.description.name);
    std::string identity = name;
    if (taken.count(identity) != 0) {
      int& suffix = nextSuffix.emplace(name, 2).first->second;
      do {
        identity = name + "#" + std::to_string(suffix++);
      } while (taken.count(identity) != 0);
    }
    taken.insert(identity);
    phase.identity = std::move(identity);
  }
}

// Progress::secondsTaken of an ended phase whose times are filled in.
std::optional<double> secondsTaken(const DescribedPhase& described) {
  const std::optional<double>& own = described.description.seconds;
  if (own && *own >= 0 && std::isfinite(*own)) return own;
  if (!described.startedAt || !described.finishedAt) return std::nullopt;
  return std::max(0.0, *described.finishedAt - *described.startedAt);
}

// A time the host gave, when it is one.
std::optional<double> hostTime(const std::optional<double>& given) {
  if (given && *given >= 0 && std::isfinite(*given)) return given;
  return std::nullopt;
}

// The host's times of a phase, where it gave them.
void takeHostTimes(DescribedPhase& described) {
  if (auto started = hostTime(described.description.startedAt)) described.startedAt = started;
  if (auto finished = hostTime(described.description.finishedAt)) described.finishedAt = finished;
}

}  // namespace

double unixSeconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

DescribedSnapshot describeSnapshot(Snapshot snapshot, const Describer& describer) {
  DescribedSnapshot described;
  described.states = describedStates(describer);
  described.phases.resize(snapshot.phases.size());
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    described.phases[i].description = describePhase(describer, snapshot.phases[i]);
    described.phases[i].progress.fraction = fractionOf(snapshot.phases[i]);
    takeHostTimes(described.phases[i]);
  }
  setIdentities(described.phases);
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    const int parent = snapshot.phases[i].parentPosition;
    if (parent >= 0 && static_cast<std::size_t>(parent) < described.phases.size()) {
      described.phases[i].parentIdentity =
          described.phases[static_cast<std::size_t>(parent)].identity;
    }
  }
  described.snapshot = std::move(snapshot);
  return described;
}

void PhaseTracker::Seen::count(double count, double now) {
  if (processed && count < *processed) {
    countRate.reset();
  } else if (processed && now > processedAt) {
    const double elapsed = now - processedAt;
    const double latest = (count - *processed) / elapsed;
    if (countRate) {
      *countRate += (1 - std::exp(-elapsed / kRateSeconds)) * (latest - *countRate);
    } else {
      countRate = latest;
    }
  }
  if (!processed || now > processedAt || count < *processed) {
    processed = count;
    processedAt = now;
  }
}

void PhaseTracker::follow(Seen& seen, const PhaseSnapshot& phase, DescribedPhase& described,
                          double now) {
  const Stage stage = described.description.stage;
  if (stage == Stage::kRunning && !seen.started && !seen.finished) seen.started = now;
  if (stage == Stage::kEnded && !seen.finished) seen.finished = now;
  described.startedAt = seen.started;
  described.finishedAt = seen.finished;
  takeHostTimes(described);

  const bool counted = phase.processed >= 0;
  const double processed = phase.processed;
  if (stage == Stage::kRunning && counted) seen.count(processed, now);

  Progress& progress = described.progress;
  const CountUnit& unit = described.description.unit;
  progress.fraction = fractionOf(phase);
  progress.rate.reset();
  progress.secondsLeft.reset();
  progress.secondsTaken.reset();
  if (stage == Stage::kRunning && counted && seen.countRate) {
    progress.rate = inUnits(*seen.countRate, unit);
    if (progress.fraction && *progress.fraction < 1 && *seen.countRate > 0) {
      progress.secondsLeft = (phase.total - processed) / *seen.countRate;
    }
  } else if (stage == Stage::kEnded) {
    progress.secondsTaken = secondsTaken(described);
    if (counted && progress.secondsTaken && *progress.secondsTaken > 0) {
      progress.rate = inUnits(processed / *progress.secondsTaken, unit);
    }
  }
}

DescribedSnapshot PhaseTracker::track(Snapshot snapshot, const Describer& describer) {
  const double now = unixSeconds(snapshot.takenAt);
  DescribedSnapshot described = describeSnapshot(std::move(snapshot), describer);
  std::unordered_map<std::string, Seen> seen;
  seen.reserve(described.phases.size());
  for (std::size_t i = 0; i < described.phases.size(); ++i) {
    DescribedPhase& phase = described.phases[i];
    Seen times;
    if (const auto found = seen_.find(phase.identity); found != seen_.end()) times = found->second;
    follow(times, described.snapshot.phases[i], phase, now);
    seen.emplace(phase.identity, times);
  }
  seen_ = std::move(seen);
  return described;
}

}  // namespace snapshot
}  // namespace vorpa
