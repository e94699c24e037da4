// SPDX-License-Identifier: MIT
// vorpa itself, and the least a host could do instead: a relaxed atomic
// in the host's own code, stored to as the library's count is, or counted
// up as vorpa::job's is.

#include <atomic>
#include <cstdint>

#include "peer_loop.h"
#include "vorpa.h"

namespace peers {
namespace {

// The working side stores through the active phase; the reporting side
// reads through Instance, each a call into the shared library.
class VorpaPeer {
 public:
  VorpaPeer() : phase_(new Vp_Phase(Vp_Phase::kPhase12)) {
    phase_->setTotal(kLap);
    Vp_ProgressCallbacks::Instance.setStartingPhase(phase_);
    Vp_ProgressCallbacks::Instance.setLastPhase(phase_);
    Vp_ProgressCallbacks::Instance.setActivePhase(phase_);
  }
  ~VorpaPeer() { Vp_ProgressCallbacks::Instance.clearCallbacksMemory(); }
  VorpaPeer(const VorpaPeer&) = delete;
  VorpaPeer& operator=(const VorpaPeer&) = delete;

  void update(int value) { phase_->setNumProcessed(value); }
  void wrap() {}
  static int read() { return Vp_ProgressCallbacks::Instance.getNumProcessed(); }
  static bool shows(int value) { return read() == value; }
  void addCounters(benchmark::State& /*state*/) const {}

 private:
  Vp_Phase* phase_;  // freed by the registry's teardown
};

class AtomicPeer {
 public:
  void update(int value) { count_.store(value, std::memory_order_relaxed); }
  void wrap() {}
  int read() const { return count_.load(std::memory_order_relaxed); }
  bool shows(int value) const { return read() == value; }
  void addCounters(benchmark::State& /*state*/) const {}

 private:
  std::atomic<int> count_{0};
};

// Counts by itself, one fetch_add(1) an update; wraps to 0 with a store.
class AtomicCountPeer {
 public:
  void update(int /*value*/) { count_.fetch_add(1, std::memory_order_relaxed); }
  void wrap() { count_.store(0, std::memory_order_relaxed); }
  std::uint64_t read() const { return count_.load(std::memory_order_relaxed); }
  bool shows(int value) const { return read() == static_cast<std::uint64_t>(value) + 1; }
  void addCounters(benchmark::State& /*state*/) const {}

 private:
  std::atomic<std::uint64_t> count_{0};
};

void registerCases(benchmark::IterationCount iterations) {
  registerPeer<VorpaPeer>("vorpa", iterations);
  registerPeer<AtomicPeer>("atomic_relaxed", iterations);
  registerPeer<AtomicCountPeer>("atomic_fetch_add", iterations);
}

[[maybe_unused]] const bool kRegistered = addRegistration(&registerCases);

}  // namespace
}  // namespace peers
