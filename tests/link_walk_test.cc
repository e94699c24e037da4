// SPDX-License-Identifier: MIT
// The walks along next and parent links that loop back: they must end after
// a number of link reads that grows linearly with the phases reached, or a
// lookup on a long looping chain would take quadratic time.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "phase/link_walk.h"
#include "vorpa.h"

namespace {

using vorpa::internal::countAlongLinks;
using vorpa::internal::findAlongLinks;
using vorpa::internal::nextLinkOf;
using vorpa::internal::parentLinkOf;

// Phases 0..tail-1 lead into a loop of `loop` phases, along both kinds of
// link.
struct LoopShape {
  std::size_t tail;
  std::size_t loop;
};

void PrintTo(const LoopShape& shape, std::ostream* os) {
  *os << "tail " << shape.tail << ", loop " << shape.loop;
}

class LoopingLinks : public ::testing::TestWithParam<LoopShape> {
 protected:
  LoopingLinks() : phases_(GetParam().tail + GetParam().loop) {
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      Vp_Phase* following = i + 1 < phases_.size() ? &phases_[i + 1] : &phases_[GetParam().tail];
      phases_[i].setNext(following);
      phases_[i].setParentPhase(following);
    }
  }

  std::size_t phases() const { return phases_.size(); }
  Vp_Phase* start() { return phases_.data(); }

  // Brent's walk finds the loop within three link reads per phase reached,
  // and measuring its tail for the teardown takes at most one more.
  std::size_t bound() const { return 4 * phases() + 4; }

  std::vector<Vp_Phase> phases_;
};

TEST_P(LoopingLinks, SearchWithoutAMatchReadsLinearlyManyLinks) {
  for (auto link : {nextLinkOf, parentLinkOf}) {
    std::size_t reads = 0;
    std::size_t offers = 0;
    std::vector<bool> offered(phases(), false);
    Vp_Phase* found = findAlongLinks(
        start(),
        [&](Vp_Phase* p) {
          ++reads;
          return link(p);
        },
        [&](Vp_Phase* p) {
          ++offers;
          offered[static_cast<std::size_t>(p - start())] = true;
          return false;
        });
    EXPECT_EQ(found, nullptr);
    EXPECT_LE(reads, bound());
    EXPECT_LE(offers, bound());
    EXPECT_EQ(std::count(offered.begin(), offered.end(), false), 0) << "a phase was never offered";
  }
}

TEST_P(LoopingLinks, CountingForTheTeardownReadsLinearlyManyLinks) {
  std::size_t reads = 0;
  const std::size_t counted = countAlongLinks(start(), [&](Vp_Phase* p) {
    ++reads;
    return nextLinkOf(p);
  });
  EXPECT_EQ(counted, phases());
  EXPECT_LE(reads, bound());
}

// getCorrectPhase() walks the parent links: on a loop whose phases are all
// passed over it finds nothing, and ends.
TEST_P(LoopingLinks, CorrectPhaseEndsOnALoopOfPassedOverAncestors) {
  for (Vp_Phase& phase : phases_) phase.setPhaseStatus(Vp_Phase::kStatusPassedOver);
  EXPECT_EQ(start()->getCorrectPhase(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LoopingLinks,
    ::testing::Values(LoopShape{0, 1}, LoopShape{1, 1}, LoopShape{0, 2}, LoopShape{3, 5},
                      LoopShape{0, 64}, LoopShape{7, 63}, LoopShape{0, 1000}, LoopShape{1000, 1},
                      LoopShape{500, 1500}, LoopShape{0, 100000}, LoopShape{33333, 66667}),
    [](const ::testing::TestParamInfo<LoopShape>& shape) {
      return "Tail" + std::to_string(shape.param.tail) + "Loop" + std::to_string(shape.param.loop);
    });

}  // namespace
