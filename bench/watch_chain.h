// SPDX-License-Identifier: MIT
// A chain shaped like vorpa-demo's, of any length, in a registry of its
// own, for measuring what watching a long chain costs: the four top-level
// phases scan, hash, verify and manifest, and the rest nested, the first
// half under hash and the second under verify, each in the chain right
// after its parent.  Every phase carries what the demo publishes for a
// running phase, written by the demo's own publish(), as if every file had
// run, so that the figures are those of the fullest chain the shape gives.
// The chain is freed with the object.

#ifndef VORPA_BENCH_WATCH_CHAIN_H_
#define VORPA_BENCH_WATCH_CHAIN_H_

#include <cstdio>
#include <string>

#include "job/phase_plan.h"
#include "vorpa.h"

namespace bench {

class DemoShapedChain {
 public:
  // REQUIRES: phases >= 4.
  explicit DemoShapedChain(int phases) {
    const int nested = phases - 4;
    const int underHash = nested / 2;
    add(Vp_Phase::kPhase1, nullptr, Vp_Phase::kStatus4, 0);
    Vp_Phase* hash = add(Vp_Phase::kPhase2, nullptr, Vp_Phase::kStatus1, 1);
    for (int i = 0; i < underHash; ++i) {
      // The files before the middle are done, the one there runs.
      const Vp_Phase::Status status = i < underHash / 2    ? Vp_Phase::kStatus4
                                      : i == underHash / 2 ? Vp_Phase::kStatus1
                                                           : Vp_Phase::kStatusInitial;
      Vp_Phase* file = add(Vp_Phase::kPhase5, hash, status, i);
      if (status == Vp_Phase::kStatus1) moving_ = file;
    }
    Vp_Phase* verify = add(Vp_Phase::kPhase3, nullptr, Vp_Phase::kStatusInitial, 2);
    for (int i = underHash; i < nested; ++i) {
      add(Vp_Phase::kPhase6, verify, Vp_Phase::kStatusInitial, i);
    }
    add(Vp_Phase::kPhase4, nullptr, Vp_Phase::kStatusInitial, 3);
    if (moving_ == nullptr) moving_ = hash;
    registry_.setActivePhase(moving_);
  }
  ~DemoShapedChain() { registry_.clearCallbacksMemory(); }
  DemoShapedChain(const DemoShapedChain&) = delete;
  DemoShapedChain& operator=(const DemoShapedChain&) = delete;

  // REQUIRES: the caller holds whatever lock guards the chain.
  Vp_ProgressCallbacks& registry() { return registry_; }
  // The phase that runs: its processed count is the one a host keeps
  // moving.  The chain owns it.
  Vp_Phase& moving() { return *moving_; }

 private:
  // Appends a phase with the demo's information for file number n.
  Vp_Phase* add(Vp_Phase::Enum id, Vp_Phase* parent, Vp_Phase::Status status, int n) {
    auto* phase = new Vp_Phase(id);
    if (last_ == nullptr) {
      registry_.setStartingPhase(phase);
    } else {
      last_->setNext(phase);
    }
    last_ = phase;
    registry_.setLastPhase(phase);
    registry_.setNumPhases();
    phase->setParentPhase(parent);
    phase->setPhaseStatus(status);
    const int total = 4096 + n % 1000;
    const int processed = status == Vp_Phase::kStatus4   ? total
                          : status == Vp_Phase::kStatus1 ? total / 3
                                                         : 0;
    phase->setTotal(total);
    phase->setNumProcessed(processed);
    demo::PhaseInfo info;
    info.filesDone = n;
    info.errors = n % 7 == 0 ? 1 : 0;
    info.unitShift = 10;
    info.mibDone = processed / 1024.0;
    info.rate = status == Vp_Phase::kStatus1 ? 812.5 : 0.0;
    info.seconds = status == Vp_Phase::kStatusInitial ? 0.0 : 1.5;
    char path[64];
    std::snprintf(path, sizeof path, "photos/2023/set-%04d/IMG_%07d.raw", n / 500, n);
    info.currentPath = path;
    demo::publish(*phase, info);
    return phase;
  }

  Vp_ProgressCallbacks registry_;
  Vp_Phase* last_ = nullptr;
  Vp_Phase* moving_ = nullptr;
};

}  // namespace bench

#endif  // VORPA_BENCH_WATCH_CHAIN_H_
