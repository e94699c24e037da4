// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/described.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace snapshot {
namespace {

// A name made unique in chain order, as it is shown: two names that differ
// only in bytes that are not UTF-8 would otherwise be one series.  taken
// says whether an earlier phase holds an identity.  The next suffix to try
// is kept by name, so that a thousand phases of one name cost a thousand
// tries.
template <class Taken>
std::string uniqueIdentity(const std::string& name,
                           std::unordered_map<std::string, int>& nextSuffix, const Taken& taken) {
  // A first holder keeps its bare name and makes no suffix entry, so three phases named "copy"
  // become "copy", "copy#2" and "copy#3".
  std::string identity = visibleUtf8(name);
  if (!taken(identity)) return identity;
  const std::string shown = std::move(identity);
  // emplace() leaves an existing counter alone, so a later phase of the same name goes on where
  // the last one stopped. Counting starts at 2 because the bare name stands for the first.
  int& suffix = nextSuffix.emplace(shown, 2).first->second;
  // A suffixed form can already be another phase's own name: after "a#2" and "a", a second "a"
  // finds "a#2" taken and gets "a#3".
  do {
    identity = shown + "#" + std::to_string(suffix++);
  } while (taken(identity));
  return identity;
}

void setIdentities(std::vector<DescribedPhase>& phases) {
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> nextSuffix;
  const auto isTaken = [&taken](const std::string& identity) { return taken.count(identity) != 0; };
  for (DescribedPhase& phase : phases) {
    phase.identity = uniqueIdentity(phase.description.name, nextSuffix, isTaken);
    taken.insert(phase.identity);
  }
}

// Progress::secondsTaken of an ended phase whose times are filled in.
std::optional<double> secondsTaken(const DescribedPhase& described) {
  const std::optional<double>& own = described.description.seconds;
  // A negative, infinite or NaN figure is passed over, and the times decide instead.
  if (own && *own >= 0 && std::isfinite(*own)) return own;
  if (!described.startedAt || !described.finishedAt) return std::nullopt;
  // Wall-clock times can run backwards: a start of 100 and an end of 98 give 0, not -2, and
  // advance() then computes no rate from it.
  return std::max(0.0, *described.finishedAt - *described.startedAt);
}

// A time the host gave, when it is one.
std::optional<double> hostTime(const std::optional<double>& given) {
  if (given && *given >= 0 && std::isfinite(*given)) return given;
  return std::nullopt;
}

// The host's times of a phase, where it gave them.
void takeHostTimes(DescribedPhase& described) {
  // Only a usable time replaces what is there, so a caller with times of its own fills them in
  // first.
  if (auto started = hostTime(described.description.startedAt)) described.startedAt = started;
  if (auto finished = hostTime(described.description.finishedAt)) described.finishedAt = finished;
}

}  // namespace

double unixSeconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// Fills in what one snapshot can tell by itself. Rates and durations need earlier snapshots and
// are left to PhaseTracker::advance().
DescribedSnapshot describeSnapshot(Snapshot snapshot, const Describer& describer) {
  DescribedSnapshot described;
  described.states = describedStates(describer);
  described.phases.resize(snapshot.phases.size());
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    described.phases[i].description = describePhase(describer, snapshot.phases[i]);
    described.phases[i].progress.fraction = fractionOf(snapshot.phases[i]);
    takeHostTimes(described.phases[i]);
  }
  // Every identity is settled before any parent is looked up, so the lookup below works wherever
  // in the chain the parent stands.
  setIdentities(described.phases);
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    const int parent = snapshot.phases[i].parentPosition;
    if (parent >= 0 && static_cast<std::size_t>(parent) < described.phases.size()) {
      described.phases[i].parentIdentity =
          described.phases[static_cast<std::size_t>(parent)].identity;
    }
  }
  // Moved last, since both loops above still read its phases.
  described.snapshot = std::move(snapshot);
  return described;
}

// Feeds one reading into the running average. The first reading only sets the baseline; the second
// gives the first rate: 100 at second 10, then 150 at second 12, is 25 a second.
void PhaseTracker::Seen::count(double count, double now) {
  if (processed && count < *processed) {
    // A count that fell has started over, so the old rate says nothing about it; the lower count
    // becomes the new baseline below.
    countRate.reset();
  } else if (processed && now > processedAt) {
    const double elapsed = now - processedAt;
    const double latest = (count - *processed) / elapsed;
    // The weight of the latest rate grows with the time it covers, so the average does not depend
    // on how often snapshots are taken: after kRateSeconds it has moved about 63% of the way to
    // the new rate.
    if (countRate) {
      *countRate += (1 - std::exp(-elapsed / kRateSeconds)) * (latest - *countRate);
    } else {
      countRate = latest;
    }
  }
  // A reading at the same or an earlier time, with no lower count, leaves the baseline alone. Its
  // progress is then counted in the next interval, and elapsed stays above 0.
  if (!processed || now > processedAt || count < *processed) {
    processed = count;
    processedAt = now;
  }
}

// Finds or creates the memory of a phase and stamps it with the current generation, which spares
// it from forgetUnseen(). The caller raises generation_ first.
PhaseTracker::Seen& PhaseTracker::seenNow(const std::string& identity) {
  Seen& seen = seen_[identity];
  seen.generation = generation_;
  return seen;
}

// Drops each phase that the current call did not stamp, so memory stays bounded by the chain. An
// identity that comes back later starts with no times and no rate.
void PhaseTracker::forgetUnseen() {
  for (auto at = seen_.begin(); at != seen_.end();) {
    at = at->second.generation == generation_ ? std::next(at) : seen_.erase(at);
  }
}

void PhaseTracker::advance(Seen& seen, const PhaseSnapshot& phase, DescribedPhase& described,
                           double now) {
  const Stage stage = described.description.stage;
  // Both times are set once, at the first sighting. A phase first seen ended gets no start, even
  // if it runs later.
  if (stage == Stage::kRunning && !seen.started && !seen.finished) seen.started = now;
  if (stage == Stage::kEnded && !seen.finished) seen.finished = now;
  described.startedAt = seen.started;
  described.finishedAt = seen.finished;
  // The host's times go into the result only; seen keeps the tracker's own observations.
  takeHostTimes(described);

  const bool counted = phase.processed >= 0;
  const double processed = phase.processed;
  // Must come before countRate is read below, so that the rate includes this snapshot. Counts of
  // an ended phase stay out of the average.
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
      // Both numbers are in counted units, so the unit's shift would cancel out: 40 of 100 at 20 a
      // second leaves 3 seconds.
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
  // Every phase described before anything is remembered, so that a
  // describer that throws changes nothing.
  DescribedSnapshot described = describeSnapshot(std::move(snapshot), describer);
  // A new generation starts before any phase is stamped; otherwise forgetUnseen() could not tell
  // this call's phases from the last one's.
  ++generation_;
  for (std::size_t i = 0; i < described.phases.size(); ++i) {
    DescribedPhase& phase = described.phases[i];
    advance(seenNow(phase.identity), described.snapshot.phases[i], phase, now);
  }
  forgetUnseen();
  return described;
}

// Advances the same memory as track(), but keeps only identity, stage and numbers for each phase.
// The descriptions are dropped, and TrackedSnapshot::described() makes them again on demand.
TrackedSnapshot PhaseTracker::follow(Snapshot snapshot, const Describer& describer) {
  const double now = unixSeconds(snapshot.takenAt);
  TrackedSnapshot tracked;
  tracked.states_ = describedStates(describer);
  tracked.phases_.reserve(snapshot.phases.size());
  ++generation_;
  // An identity is taken once this call has seen it: the phases before
  // are the ones remembered under it now.
  std::unordered_map<std::string, int> nextSuffix;
  const auto taken = [this](const std::string& identity) {
    const auto found = seen_.find(identity);
    return found != seen_.end() && found->second.generation == generation_;
  };
  // NaN stands for "none" in the kept numbers; described() turns it back into an empty optional.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  for (const PhaseSnapshot& phase : snapshot.phases) {
    DescribedPhase described;
    described.description = describePhase(describer, phase);
    std::string identity = uniqueIdentity(described.description.name, nextSuffix, taken);
    // seenNow() also marks the identity as taken for the phases that follow, so it has to run
    // after uniqueIdentity() and before the next phase.
    advance(seenNow(identity), phase, described, now);
    const Progress& progress = described.progress;
    tracked.phases_.push_back(
        {std::move(identity), described.description.stage, described.startedAt.value_or(kNone),
         described.finishedAt.value_or(kNone), progress.rate.value_or(kNone),
         progress.secondsLeft.value_or(kNone), progress.secondsTaken.value_or(kNone)});
  }
  forgetUnseen();
  tracked.snapshot_ = std::move(snapshot);
  return tracked;
}

// Describes the phase afresh but takes identity, times and rates as follow() kept them. REQUIRES:
// position is below the number of phases.
DescribedPhase TrackedSnapshot::described(std::size_t position, const Describer& describer) const {
  const auto known = [](double value) {
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
  };
  const PhaseSnapshot& phase = snapshot_.phases[position];
  const Kept& kept = phases_[position];
  DescribedPhase described;
  described.description = describePhase(describer, phase);
  described.identity = kept.identity;
  const int parent = phase.parentPosition;
  if (parent >= 0 && static_cast<std::size_t>(parent) < phases_.size()) {
    described.parentIdentity = phases_[static_cast<std::size_t>(parent)].identity;
  }
  described.startedAt = known(kept.startedAt);
  described.finishedAt = known(kept.finishedAt);
  // The fraction is not kept, because the phase's own counts give it again.
  described.progress = {fractionOf(phase), known(kept.rate), known(kept.secondsLeft),
                        known(kept.secondsTaken)};
  return described;
}

}  // namespace snapshot
}  // namespace vorpa
