// SPDX-License-Identifier: MIT
// A registry of its own holding a chain of many phases, so that a load can
// ask for bodies of megabytes: at 10,000 phases /metrics is several MB.
// Each phase has two ints, a double and two texts (a file name and one of
// the hostile texts in turn); every fourth phase is a parent of the three
// after it.  Phase 1 (phase 0 when there is one) is active and running,
// those before it finished, those after it pending.  The chain is freed with
// the object.

#ifndef VORPA_WATCH_TESTS_LONG_CHAIN_H_
#define VORPA_WATCH_TESTS_LONG_CHAIN_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_chain.h"
#include "vorpa.h"

namespace vorpa {
namespace watch {
namespace testing {

struct LongChain {
  // REQUIRES: count >= 1.
  explicit LongChain(int count) {
    const std::vector<std::string>& hostile = snapshot::testing::hostileTexts();
    const int activePosition = count > 1 ? 1 : 0;
    Vp_Phase* previous = nullptr;
    Vp_Phase* parent = nullptr;
    for (int i = 0; i < count; ++i) {
      auto* phase = new Vp_Phase(static_cast<Vp_Phase::Enum>(i % Vp_Phase::kPhaseDefault));
      if (previous == nullptr) {
        registry.setStartingPhase(phase);
      } else {
        previous->setNext(phase);
      }
      registry.setNumPhases();
      if (i % 4 == 0) {
        parent = phase;
      } else {
        phase->setParentPhase(parent);
      }
      phase->setPhaseStatus(i < activePosition    ? Vp_Phase::kStatus4
                            : i == activePosition ? Vp_Phase::kStatus1
                                                  : Vp_Phase::kStatusInitial);
      phase->setTotal(1000 + i);
      phase->setNumProcessed(i < activePosition ? 1000 + i : i == activePosition ? 250 : 0);
      phase->addInIntFieldOfInfo(i);
      phase->addInIntFieldOfInfo(-i);
      phase->addInDoubleFieldOfInfo(i * 0.5);
      char name[32];
      std::snprintf(name, sizeof name, "file-%07d.bin", i);
      phase->addInStringFieldOfInfo(name);
      std::string text = hostile[static_cast<std::size_t>(i) % hostile.size()];
      phase->addInStringFieldOfInfo(text.data());
      if (i == activePosition) moving = phase;
      previous = phase;
    }
    registry.setLastPhase(previous);
    registry.setActivePhase(moving);
  }
  ~LongChain() { registry.clearCallbacksMemory(); }
  LongChain(const LongChain&) = delete;
  LongChain& operator=(const LongChain&) = delete;

  Vp_ProgressCallbacks registry;
  Vp_Phase* moving = nullptr;  // the active phase; the chain owns it
};

}  // namespace testing
}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TESTS_LONG_CHAIN_H_
