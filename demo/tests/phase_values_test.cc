// SPDX-License-Identifier: MIT
#include "report/phase_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "job/demo_phases.h"

namespace demo {
namespace {

using vorpa::snapshot::PhaseDescription;

// A phase of name counting unit, started at 100 and ended after seconds
// (or running, with none), with its files and bytes.
PhaseDescription phase(const char* name, const char* unit, std::optional<double> seconds,
                       const char* bytesField = kReadBytesField) {
  PhaseDescription description;
  description.name = name;
  description.unit = {unit, 0};
  description.startedAt = 100;
  if (seconds) {
    description.finishedAt = 100 + *seconds;
    description.seconds = *seconds;
  }
  description.fields = {{kFilesField, "", "", "", 6},
                        {kErrorsField, "", "", "", 1},
                        {bytesField, "", "", "", 8 * kBytesPerMib}};
  return description;
}

// Each phase's rate in its own unit: over its seconds once ended, else the
// view's rate of its count.
TEST(FiguresOf, RatesAreInTheUnitOfEachPhase) {
  const struct {
    const char* name;
    PhaseDescription description;
    std::optional<double> countRate;
    const char* rateUnit;  // null: none
    double rate;
  } cases[] = {
      {"scan ended", phase(kScanPhase, kFilesUnit, 2.0, kFoundBytesField), {}, "files/s", 3.0},
      {"hash ended", phase(kHashPhase, "bytes", 2.0), 1e9, "MiB/s", 4.0},
      {"hash running", phase(kHashPhase, "bytes", {}), 2 * kBytesPerMib, "MiB/s", 2.0},
      {"hash running, no rate yet", phase(kHashPhase, "bytes", {}), {}, "MiB/s", 0.0},
      {"hash-file ended at once", phase(kHashFilePhase, "bytes", 0.0), {}, "MiB/s", 0.0},
      {"manifest", phase(kManifestPhase, kFilesUnit, 2.0, kListedBytesField), {}, nullptr, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhaseFigures figures = figuresOf(c.description, c.countRate);
    EXPECT_TRUE(figures.started);
    EXPECT_EQ(figures.files, 6);
    EXPECT_EQ(figures.errors, 1);
    EXPECT_EQ(figures.bytes, 8 * kBytesPerMib);
    EXPECT_EQ(figures.seconds, c.description.seconds);
    ASSERT_EQ(figures.rateUnit == nullptr, c.rateUnit == nullptr);
    if (c.rateUnit != nullptr) {
      EXPECT_STREQ(figures.rateUnit, c.rateUnit);
    }
    EXPECT_DOUBLE_EQ(figures.rate, c.rate);
  }
}

TEST(FiguresOf, APendingPhaseHasNone) {
  PhaseDescription pending = phase(kVerifyPhase, "bytes", {});
  pending.startedAt.reset();
  const PhaseFigures figures = figuresOf(pending, 1e6);
  EXPECT_FALSE(figures.started);
  EXPECT_EQ(figures.bytes, 0);
  EXPECT_EQ(figures.rate, 0);
  EXPECT_FALSE(figures.seconds);
}

// A snapshot of count phases, phase i nested in parents[i] (-1: none).
vorpa::snapshot::DescribedSnapshot chain(const std::vector<int>& parents) {
  vorpa::snapshot::DescribedSnapshot described;
  for (std::size_t i = 0; i < parents.size(); ++i) {
    vorpa::snapshot::PhaseSnapshot phase;
    phase.position = static_cast<int>(i);
    phase.parentPosition = parents[i];
    described.snapshot.phases.push_back(phase);
    described.phases.emplace_back();
  }
  return described;
}

std::string orderOf(const vorpa::snapshot::DescribedSnapshot& described) {
  std::string order;
  for (const RowPlace& place : treeOrder(described)) {
    order += std::to_string(place.index) + ":" + std::to_string(place.depth) + " ";
  }
  return order;
}

// The job appends a nested phase after every phase before it: the table
// shows it under its parent all the same, each phase once.
TEST(TreeOrder, PutsEachPhaseUnderItsParent) {
  // scan, hash, verify, manifest, then hash's two files, a verify-file
  // and a phase nested in the second hash-file.
  EXPECT_EQ(orderOf(chain({-1, -1, -1, -1, 1, 1, 2, 5})), "0:0 1:0 4:1 5:1 7:2 2:0 6:1 3:0 ");
  // A parent outside the chain, or the phase itself: at the top.
  EXPECT_EQ(orderOf(chain({-1, 7, 1})), "0:0 1:0 2:1 ");
  // A loop of parents shows once, after the rest, from its first phase.
  EXPECT_EQ(orderOf(chain({-1, 2, 1, 3})), "0:0 3:0 1:0 2:1 ");
  EXPECT_EQ(orderOf(chain({})), "");
}

}  // namespace
}  // namespace demo
