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

struct PhaseSpec {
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
inline snapshot::DescribedSnapshot describedPhases(const std::vector<PhaseSpec>& specs) {
  snapshot::DescribedSnapshot described;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const PhaseSpec& spec = specs[i];
    snapshot::PhaseSnapshot phase;
    phase.position = static_cast<int>(i);
    phase.parentPosition = spec.parent;
    phase.total = spec.total;
    phase.processed = spec.processed;
    described.snapshot.phases.push_back(phase);
    snapshot::DescribedPhase one;
    one.description.name = spec.name;
    one.description.state = stateOf(spec.stage);
    one.description.stage = spec.stage;
    one.description.unit = spec.unit;
    one.description.currentText = spec.currentText;
    one.identity = "phase" + std::to_string(i);
    one.progress.fraction = snapshot::fractionOf(phase);
    one.progress.rate = spec.rate;
    one.progress.secondsLeft = spec.secondsLeft;
    one.startedAt = spec.startedAt;
    one.finishedAt = spec.finishedAt;
    described.phases.push_back(one);
  }
  return described;
}

// A running phase of 256 MiB counted in KiB, 44% done at 128 MiB/s.
inline PhaseSpec hashing(std::string name, int parent = -1, std::string file = "large-06.bin") {
  PhaseSpec spec;
  spec.name = std::move(name);
  spec.parent = parent;
  spec.total = 262144;
  spec.processed = 115343;
  spec.currentText = std::move(file);
  spec.rate = 128.0 * 1048576;
  spec.secondsLeft = 1.2;
  spec.startedAt = 1700000000;
  return spec;
}

inline PhaseSpec ended(std::string name, double finishedAt = 1700000010, int parent = -1) {
  PhaseSpec spec;
  spec.name = std::move(name);
  spec.stage = snapshot::Stage::kEnded;
  spec.parent = parent;
  spec.total = 300;
  spec.processed = 300;
  spec.unit = {"files", 0};
  spec.rate = 150;
  spec.startedAt = finishedAt - 2;
  spec.finishedAt = finishedAt;
  return spec;
}

inline PhaseSpec pending(std::string name, int parent = -1) {
  PhaseSpec spec;
  spec.name = std::move(name);
  spec.stage = snapshot::Stage::kPending;
  spec.parent = parent;
  return spec;
}

}  // namespace tests
}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_TESTS_DESCRIBED_PHASES_H_
