// SPDX-License-Identifier: MIT
// Described snapshots built by hand, phase by phase, for the layout tests:
// every number a frame shows can be set without a registry or a clock.

#ifndef VORPA_TERM_TESTS_DESCRIBED_PHASES_H_
#define VORPA_TERM_TESTS_DESCRIBED_PHASES_H_

#include <optional>
#include <string>
#include <vector>

#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/progress.h"

namespace vorpa {
namespace term {
namespace tests {

// Turns short lists of phase shapes into the described snapshot a frame is drawn from. The helpers
// below return a running, an ended or a pending shape, which a test may alter before
// describedPhases copies it into the raw counts, the description and the progress. A parent is the
// index of another shape in the same list, and -1 stands for none, as it does for an unset total
// or count.
struct PhaseShape {
  std::string name;
  snapshot::Stage stage = snapshot::Stage::kRunning;
  int parent = -1;  // position
  int total = -1;
  int processed = -1;
  snapshot::CountUnit unit{"bytes", 10};
  std::string currentText;
  std::optional<double> rate;
  std::optional<double> secondsLeft;
  std::optional<double> startedAt;
  std::optional<double> finishedAt;
};

// kUnknown leaves the switch for the text at the end, which no named stage returns.
inline const char* stateOf(snapshot::Stage stage) {
  switch (stage) {
    case snapshot::Stage::kRunning:
      return "running";
    case snapshot::Stage::kEnded:
      return "finished";
    case snapshot::Stage::kPending:
      return "pending";
    case snapshot::Stage::kUnknown:
      break;
  }
  return "status1";
}

// The phases in chain order, each identity its position (unique).
inline snapshot::DescribedSnapshot describedPhases(const std::vector<PhaseShape>& shapes) {
  snapshot::DescribedSnapshot described;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const PhaseShape& shape = shapes[i];
    snapshot::PhaseSnapshot phase;
    // The index serves as position, so a shape's parent can name a later entry, or form a loop;
    // nothing here checks it.
    phase.position = static_cast<int>(i);
    phase.parentPosition = shape.parent;
    phase.total = shape.total;
    phase.processed = shape.processed;
    described.snapshot.phases.push_back(phase);
    snapshot::DescribedPhase one;
    one.description.name = shape.name;
    one.description.state = stateOf(shape.stage);
    one.description.stage = shape.stage;
    one.description.unit = shape.unit;
    one.description.currentText = shape.currentText;
    one.identity = "phase" + std::to_string(i);
    // Computed from the total and processed count set above, while rate and seconds left are
    // copied from the shape and need not agree with them.
    one.progress.fraction = snapshot::fractionOf(phase);
    one.progress.rate = shape.rate;
    one.progress.secondsLeft = shape.secondsLeft;
    // The time taken needs both times and an ended stage; a shape switched to another stage
    // afterwards gets none.
    if (shape.stage == snapshot::Stage::kEnded && shape.startedAt && shape.finishedAt) {
      one.progress.secondsTaken = *shape.finishedAt - *shape.startedAt;
    }
    one.startedAt = shape.startedAt;
    one.finishedAt = shape.finishedAt;
    described.phases.push_back(one);
  }
  return described;
}

// A running phase of 256 MiB counted in KiB, 44% done at 128 MiB/s.
inline PhaseShape hashing(std::string name, int parent = -1, std::string file = "large-06.bin") {
  PhaseShape shape;
  shape.name = std::move(name);
  shape.parent = parent;
  // In KiB, by the default shift of 10: 262144 is 256 MiB, and 115343 is just under 44% of it, so
  // a percentage cut to whole numbers reads 43%.
  shape.total = 262144;
  shape.processed = 115343;
  shape.currentText = std::move(file);
  // The rate is in bytes, not in the shifted unit of the counts.
  shape.rate = 128.0 * 1048576;
  shape.secondsLeft = 1.2;
  shape.startedAt = 1700000000;
  return shape;
}

inline PhaseShape ended(std::string name, double finishedAt = 1700000010, int parent = -1) {
  PhaseShape shape;
  shape.name = std::move(name);
  shape.stage = snapshot::Stage::kEnded;
  shape.parent = parent;
  shape.total = 300;
  shape.processed = 300;
  shape.unit = {"files", 0};
  shape.rate = 150;
  // Two seconds for 300 files, matching the rate of 150.
  shape.startedAt = finishedAt - 2;
  shape.finishedAt = finishedAt;
  return shape;
}

inline PhaseShape pending(std::string name, int parent = -1) {
  PhaseShape shape;
  shape.name = std::move(name);
  shape.stage = snapshot::Stage::kPending;
  shape.parent = parent;
  return shape;
}

}  // namespace tests
}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_TESTS_DESCRIBED_PHASES_H_
