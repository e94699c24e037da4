// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/progress.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "vorpa/snapshot/described.h"

namespace vorpa {
namespace snapshot {
namespace {

// Checks the progress figures worked out from phase counts: fraction done, amounts in units, rate,
// time left and time taken. The fraction and unit tests call fractionOf() and inUnits() directly
// and keep no state. The rate tests feed a PhaseTracker through at(), where each result depends on
// the snapshots given earlier in the same test, so the order of the calls is part of each case.
// EndedRate runs the same fixture over a table of ended phases.
struct FractionCase {
  int total;
  int processed;
  std::optional<double> fraction;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type.
void PrintTo(const FractionCase& row, std::ostream* out) {
  *out << row.processed << " of " << row.total;
}

class Fraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(Fraction, IsProcessedOverTotalWhenBothAreKnown) {
  PhaseSnapshot phase;
  phase.total = GetParam().total;
  phase.processed = GetParam().processed;
  // Compares optionals, so 0 of 10 must give 0.0 and not pass as unknown.
  EXPECT_EQ(fractionOf(phase), GetParam().fraction);
}

INSTANTIATE_TEST_SUITE_P(Counts, Fraction,
                         ::testing::Values(FractionCase{10, 5, 0.5}, FractionCase{10, 0, 0.0},
                                           FractionCase{100, 100, 1.0},
                                           FractionCase{10, 15, 1.0},          // never past the end
                                           FractionCase{-1, 5, std::nullopt},  // never set
                                           FractionCase{10, -1, std::nullopt},  // never set
                                           FractionCase{-2, 3, std::nullopt},
                                           FractionCase{0, 0, std::nullopt}));

TEST(InUnits, AppliesTheShiftOrSaysItCannot) {
  // The number beside the unit name is a power of two: 3 * 2^10 = 3072.
  EXPECT_EQ(inUnits(3, {"bytes", 10}), 3072.0);
  EXPECT_EQ(inUnits(1, {"bytes", 63}), std::ldexp(1.0, 63));
  EXPECT_EQ(inUnits(0.5, {"files", 0}), 0.5);
  // 63 is the last shift accepted above; 64 and negative shifts give no value.
  EXPECT_EQ(inUnits(1, {"bytes", 64}), std::nullopt);
  EXPECT_EQ(inUnits(1, {"bytes", -1}), std::nullopt);
  EXPECT_EQ(inUnits(-1, {"files", 0}), std::nullopt);
}

// One phase that counts KiB, as a host that reads files would, tracked
// through snapshots taken at the seconds given.  A host that times its
// phases itself gives hostSeconds.
class TrackedRate : public ::testing::Test {
 protected:
  // The reference points into last_, which the next call overwrites, so a test that compares two
  // results must copy the first.
  const Progress& at(int second, Stage stage, int processed, int total = 1000,
                     std::optional<double> hostSeconds = std::nullopt) {
    Snapshot snapshot;
    // Time comes from the snapshot and not from a clock, so paces are exact and no test has to
    // sleep.
    snapshot.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(second));
    PhaseSnapshot& phase = snapshot.phases.emplace_back();
    phase.status = static_cast<int>(stage);
    phase.total = total;
    phase.processed = processed;
    // An empty list is how kibDescriber() learns that the host gave no time.
    if (hostSeconds) phase.doubles = {*hostSeconds};
    last_ = tracker_.track(std::move(snapshot), describer_);
    return last_.phases.at(0).progress;
  }

 private:
  static Describer kibDescriber() {
    Describer describer;
    describer.describe = [](const PhaseSnapshot& phase) {
      PhaseDescription description;
      description.name = "read";
      description.stage = static_cast<Stage>(phase.status);
      // One count is 2^10 bytes, hence the factor 1024 in the expected rates.
      description.unit = {"bytes", 10};
      if (!phase.doubles.empty()) description.seconds = phase.doubles[0];
      return description;
    };
    return describer;
  }

  const Describer describer_ = kibDescriber();
  // Carries the history from one at() to the next; GoogleTest builds a new fixture for each test,
  // so none passes between tests.
  PhaseTracker tracker_;
  DescribedSnapshot last_;
};

TEST_F(TrackedRate, FollowsTheLatestPaceAndGivesTheTimeLeft) {
  EXPECT_EQ(at(10, Stage::kRunning, 0).rate, std::nullopt);  // one snapshot tells no pace
  const Progress first = at(11, Stage::kRunning, 100);
  EXPECT_DOUBLE_EQ(*first.rate, 100 * 1024.0);
  EXPECT_DOUBLE_EQ(*first.fraction, 0.1);
  // 900 of 1000 remain at 100 a second.
  EXPECT_DOUBLE_EQ(*first.secondsLeft, 9.0);
  // A stall: the rate decays by the time constant instead of dropping to 0.
  const Progress stalled = at(12, Stage::kRunning, 100);
  // The stalled second adds a pace of 0, so only the decayed share of the old 100 is left.
  const double kept = 100 * std::exp(-1 / PhaseTracker::kRateSeconds);
  EXPECT_DOUBLE_EQ(*stalled.rate, kept * 1024);
  EXPECT_DOUBLE_EQ(*stalled.secondsLeft, 900 / kept);
}

TEST_F(TrackedRate, StartsAnewWhenTheCountGoesDown) {
  at(10, Stage::kRunning, 500);
  at(11, Stage::kRunning, 600);
  const Progress restarted = at(12, Stage::kRunning, 50);
  EXPECT_EQ(restarted.rate, std::nullopt);
  EXPECT_EQ(restarted.secondsLeft, std::nullopt);
  // Measured from the restart: (250 - 50) / 2 seconds = 100 KiB a second.
  EXPECT_DOUBLE_EQ(*at(14, Stage::kRunning, 250).rate, 100 * 1024.0);
}

TEST_F(TrackedRate, IsTheLifeAverageOnceEndedAndNoLongerMoves) {
  at(10, Stage::kRunning, 0);
  at(11, Stage::kRunning, 900);  // a burst the smoothed rate would remember
  const Progress ended = at(20, Stage::kEnded, 1000);
  EXPECT_DOUBLE_EQ(*ended.rate, 1000 / 10.0 * 1024);
  EXPECT_EQ(ended.secondsTaken, 10.0);
  EXPECT_EQ(ended.secondsLeft, std::nullopt);
  // Counting on to second 60 would make the life 50 seconds and the rate 20 KiB a second.
  const Progress later = at(60, Stage::kEnded, 1000);
  EXPECT_EQ(later.rate, ended.rate);
  EXPECT_EQ(later.secondsTaken, ended.secondsTaken);
}

// An ended phase of 1000 KiB, seen running at second 10 or not at all, and
// seen ended at second 20, with the host's own time or none.
struct EndedCase {
  const char* what;
  bool seenRunning;
  std::optional<double> hostSeconds;
  std::optional<double> secondsTaken;
  std::optional<double> kibPerSecond;
};

void PrintTo(const EndedCase& row, std::ostream* out) { *out << row.what; }

// TrackedRate is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class EndedRate : public TrackedRate, public ::testing::WithParamInterface<EndedCase> {};

TEST_P(EndedRate, IsOverTheHostsOwnTimeWhenItGivesOne) {
  const EndedCase& c = GetParam();
  // Without this snapshot the tracker sees no start, and only the host's time can give a duration.
  if (c.seenRunning) at(10, Stage::kRunning, 0);
  const Progress ended = at(20, Stage::kEnded, 1000, 1000, c.hostSeconds);
  EXPECT_EQ(ended.secondsTaken, c.secondsTaken);
  if (c.kibPerSecond) {
    ASSERT_TRUE(ended.rate);
    EXPECT_DOUBLE_EQ(*ended.rate, *c.kibPerSecond * 1024);
  } else {
    EXPECT_EQ(ended.rate, std::nullopt);
  }
}

// Every ordered comparison with NaN is false, so a check for negative times alone would let it
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rates are 1000 KiB over the time taken: 1000 / 0.002 = 500000, and 1000 / 10 = 100 where the
// snapshots supply the time.
INSTANTIATE_TEST_SUITE_P(
    Times, EndedRate,
    ::testing::Values(
        // A phase shorter than the snapshots' interval: only the host knows.
        EndedCase{"the host's time", true, 0.002, 0.002, 500000.0},
        EndedCase{"the host's time, first seen ended", false, 0.5, 0.5, 2000.0},
        EndedCase{"the view's time when the host gives none", true, std::nullopt, 10.0, 100.0},
        EndedCase{"no time at all", false, std::nullopt, std::nullopt, std::nullopt},
        EndedCase{"a host's zero gives no rate", true, 0.0, 0.0, std::nullopt},
        EndedCase{"a negative host time is not known", true, -1.0, 10.0, 100.0},
        EndedCase{"a host time that is not a number is not known", true, kNaN, 10.0, 100.0}));

TEST_F(TrackedRate, IsUnknownWithoutACountOrARunningStart) {
  at(10, Stage::kRunning, -1);
  EXPECT_EQ(at(11, Stage::kRunning, -1).rate, std::nullopt);
  // With the total unknown as well, there is no fraction either.
  EXPECT_EQ(at(12, Stage::kRunning, -1, -1).fraction, std::nullopt);
}

TEST(TrackedRateSeenEnded, HasNoRate) {
  // Ended before any snapshot showed it running: its life cannot be timed.
  PhaseTracker tracker;
  Describer describer;
  describer.describe = [](const PhaseSnapshot&) {
    PhaseDescription description;
    description.stage = Stage::kEnded;
    return description;
  };
  Snapshot snapshot;
  PhaseSnapshot& phase = snapshot.phases.emplace_back();
  // 10 of 10 keeps the fraction known at 1.0 while the rate is not.
  phase.total = phase.processed = 10;
  const DescribedSnapshot got = tracker.track(snapshot, describer);
  EXPECT_EQ(got.phases[0].progress.rate, std::nullopt);
  EXPECT_EQ(got.phases[0].progress.fraction, 1.0);
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
