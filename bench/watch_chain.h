// SPDX-License-Identifier: MIT
// A chain shaped like vorpa-demo's, of any length, in a registry of its
// own, for measuring what watching a long chain costs: the four top-level
// phases scan, hash, verify and manifest, then the rest nested, the first
// half under hash and the second under verify, as the demo's vorpa::Job
// lays them out.  Every phase carries what the demo's job shows for a
// phase that has run (its fields and file name), written through a
// vorpa::Job as the demo writes it, as if every file had run, so that the
// figures are those of the fullest chain the shape gives.  The chain is
// freed with the object.

#ifndef VORPA_BENCH_WATCH_CHAIN_H_
#define VORPA_BENCH_WATCH_CHAIN_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "job/demo_phases.h"
#include "report/demo_feed.h"
#include "vorpa.h"
#include "vorpa/job.h"
#include "vorpa/snapshot/describer.h"

namespace bench {

class DemoShapedChain {
 public:
  // REQUIRES: phases >= 4.
  explicit DemoShapedChain(int phases) : job_(ownRegistry(registry_)) {
    const int nested = phases - 4;
    const int underHash = nested / 2;
    phases_.reserve(static_cast<std::size_t>(phases));  // so that references stay
    add(job_.planned(demo::kScanPhase, files()), 0);
    vorpa::Phase& hash = add(job_.planned(demo::kHashPhase, vorpa::Unit::bytes()), 1);
    vorpa::Phase& verify = add(job_.planned(demo::kVerifyPhase, vorpa::Unit::bytes()), 2);
    add(job_.planned(demo::kManifestPhase, files()), 3);
    phases_.front().start();
    phases_.front().finish();
    hash.start();
    const int middle = underHash / 2;
    for (int i = 0; i < nested; ++i) {
      const bool hashing = i < underHash;
      vorpa::Phase& file =
          add((hashing ? hash : verify)
                  .plannedChild(hashing ? demo::kHashFilePhase : demo::kVerifyFilePhase,
                                vorpa::Unit::bytes(), total(i)),
              i);
      // The files before the middle are done, the one there runs.
      if (i < middle) {
        file.start();
        file.finish();
      }
    }
    // Started last, so that it is the registry's active phase.
    if (middle < underHash) phases_[4 + static_cast<std::size_t>(middle)].start();
    job_.publish();
    moving_ = registry_.getActivePhase();
  }
  DemoShapedChain(const DemoShapedChain&) = delete;
  DemoShapedChain& operator=(const DemoShapedChain&) = delete;

  // The chain, which the job no longer writes once it is made: a caller
  // reads it, and moves moving()'s count, as a host that keeps its own
  // chain under its own lock does.
  // REQUIRES: the caller holds whatever lock guards the chain.
  Vp_ProgressCallbacks& registry() { return registry_; }
  // The phase that runs: its processed count is the one a host keeps
  // moving.  The chain owns it.
  Vp_Phase& moving() { return *moving_; }
  // What the demo's views make of the chain: the demo feed's describer.
  vorpa::snapshot::Describer describer() { return demo::demoFeed(job_.feed()).describer; }

 private:
  static vorpa::JobOptions ownRegistry(Vp_ProgressCallbacks& registry) {
    vorpa::JobOptions options;
    options.registry = &registry;
    return options;
  }
  static vorpa::Unit files() { return vorpa::Unit::items(demo::kFilesUnit); }
  static std::uint64_t total(int n) {
    return (std::uint64_t{4096} + static_cast<std::uint64_t>(n % 1000)) << 10;
  }

  // Keeps phase, with the demo's figures and file name for file number n;
  // a phase that has not ended stays as it is while the chain lives.
  vorpa::Phase& add(vorpa::Phase phase, int n) {
    const std::uint64_t bytes = total(n) / 3;
    phase.set(bytes);
    demo::showFigures(phase, static_cast<std::uint64_t>(n), n % 7 == 0 ? 1 : 0,
                      demo::kReadBytesField, bytes);
    char path[64];
    std::snprintf(path, sizeof path, "photos/2023/set-%04d/IMG_%07d.raw", n / 500, n);
    phase.setText(path);
    phases_.push_back(std::move(phase));
    return phases_.back();
  }

  Vp_ProgressCallbacks registry_;
  vorpa::Job job_;
  std::vector<vorpa::Phase> phases_;  // in chain order
  Vp_Phase* moving_ = nullptr;
};

}  // namespace bench

#endif  // VORPA_BENCH_WATCH_CHAIN_H_
