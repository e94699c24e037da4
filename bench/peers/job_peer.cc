// SPDX-License-Identifier: MIT
// vorpa::job's update: a Phase counted by add(1), as a host's loop over its
// items counts, from the one thread that owns the phase's own cell.

#include <cstdint>

#include "peer_loop.h"
#include "vorpa.h"
#include "vorpa/job.h"

namespace peers {
namespace {

vorpa::JobOptions inRegistry(Vp_ProgressCallbacks& registry) {
  vorpa::JobOptions options;
  options.registry = &registry;
  return options;
}

// The phase counts by itself: add(1) is the update, and the value of the
// loop only says where in the lap it is.  At the end of a lap the count
// starts again at 0 by set(0), inside the timed loop, as the loop wraps.
class JobPeer {
 public:
  void update(int /*value*/) { phase_.add(1); }
  void wrap() { phase_.set(0); }
  std::uint64_t read() const { return phase_.processed(); }
  // After updates with 0..value, the phase has counted value + 1.
  bool shows(int value) const { return read() == static_cast<std::uint64_t>(value) + 1; }
  void addCounters(benchmark::State& /*state*/) const {}

 private:
  Vp_ProgressCallbacks registry_;  // of its own, so that Instance stays free
  vorpa::Job job_{inRegistry(registry_)};
  vorpa::Phase phase_ = job_.phase("peer", vorpa::Unit::items(), kLap);
};

void registerCases(benchmark::IterationCount iterations) {
  registerPeer<JobPeer>("vorpa_job", iterations);
}

[[maybe_unused]] const bool kRegistered = addRegistration(&registerCases);

}  // namespace
}  // namespace peers
