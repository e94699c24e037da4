// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/progress.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "vorpa/snapshot/described.h"

namespace vorpa {
namespace snapshot {
namespace {

struct FractionCase {
  int total;
  int processed;
  std::optional<double> fraction;
};

void PrintTo(const FractionCase& row, std::ostream* out) {
  *out << row.processed << " of " << row.total;
}

class Fraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(Fraction, IsProcessedOverTotalWhenBothAreKnown) {
  PhaseSnapshot phase;
  phase.total = GetParam().total;
  phase.processed = GetParam().processed;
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
  EXPECT_EQ(inUnits(3, {"bytes", 10}), 3072.0);
  EXPECT_EQ(inUnits(1, {"bytes", 63}), std::ldexp(1.0, 63));
  EXPECT_EQ(inUnits(0.5, {"files", 0}), 0.5);
  EXPECT_EQ(inUnits(1, {"bytes", 64}), std::nullopt);
  EXPECT_EQ(inUnits(1, {"bytes", -1}), std::nullopt);
  EXPECT_EQ(inUnits(-1, {"files", 0}), std::nullopt);
}

// One phase that counts KiB, as a host that reads files would, tracked
// through snapshots taken at the seconds given.
class TrackedRate : public ::testing::Test {
 protected:
  const Progress& at(int second, Stage stage, int processed, int total = 1000) {
    Snapshot snapshot;
    snapshot.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(second));
    PhaseSnapshot& phase = snapshot.phases.emplace_back();
    phase.status = static_cast<int>(stage);
    phase.total = total;
    phase.processed = processed;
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
      description.unit = {"bytes", 10};
      return description;
    };
    return describer;
  }

  const Describer describer_ = kibDescriber();
  PhaseTracker tracker_;
  DescribedSnapshot last_;
};

TEST_F(TrackedRate, FollowsTheLatestPaceAndGivesTheTimeLeft) {
  EXPECT_EQ(at(10, Stage::kRunning, 0).rate, std::nullopt);  // one snapshot tells no pace
  const Progress first = at(11, Stage::kRunning, 100);
  EXPECT_DOUBLE_EQ(*first.rate, 100 * 1024.0);
  EXPECT_DOUBLE_EQ(*first.fraction, 0.1);
  EXPECT_DOUBLE_EQ(*first.secondsLeft, 9.0);
  // A stall: the rate decays by the time constant instead of dropping to 0.
  const Progress stalled = at(12, Stage::kRunning, 100);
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
  EXPECT_DOUBLE_EQ(*at(14, Stage::kRunning, 250).rate, 100 * 1024.0);
}

TEST_F(TrackedRate, IsTheLifeAverageOnceEndedAndNoLongerMoves) {
  at(10, Stage::kRunning, 0);
  at(11, Stage::kRunning, 900);  // a burst the smoothed rate would remember
  const Progress ended = at(20, Stage::kEnded, 1000);
  EXPECT_DOUBLE_EQ(*ended.rate, 1000 / 10.0 * 1024);
  EXPECT_EQ(ended.secondsLeft, std::nullopt);
  EXPECT_EQ(at(60, Stage::kEnded, 1000).rate, ended.rate);
}

TEST_F(TrackedRate, IsUnknownWithoutACountOrARunningStart) {
  at(10, Stage::kRunning, -1);
  EXPECT_EQ(at(11, Stage::kRunning, -1).rate, std::nullopt);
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
  phase.total = phase.processed = 10;
  const DescribedSnapshot got = tracker.track(snapshot, describer);
  EXPECT_EQ(got.phases[0].progress.rate, std::nullopt);
  EXPECT_EQ(got.phases[0].progress.fraction, 1.0);
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
