// SPDX-License-Identifier: MIT
#include "job/running_phase.h"

#include <new>
#include <utility>

#include "job/units.h"

namespace demo {

// Keeps one phase's counts and information current in the library: construction, update() and
// finish() change the phase under locked(), and last_ keeps a copy of the latest report for the
// destructor to publish again on an abort. finish() has to be the last change, since the finished_
// it sets turns the destructor into a no-op.
RunningPhase::RunningPhase(SerialProgress& progress, Vp_Phase* phase, int total, int unitShift,
                           std::string currentPath)
    : progress_(progress), phase_(phase), id_(0), start_(std::chrono::steady_clock::now()) {
  progress_.locked([&](Vp_ProgressCallbacks& registry) {
    id_ = phase_->getPhaseId();
    registry.setActivePhase(phase_);
    phase_->setPhaseStatus(kRunning);
    phase_->setTotal(total);
    phase_->setNumProcessed(0);
    last_.unitShift = unitShift;  // so that the first report already names the unit
    last_.currentPath = std::move(currentPath);
    publish(*phase_, last_);
  });
}

RunningPhase::~RunningPhase() {
  if (finished_) return;
  last_.seconds = seconds();  // an aborted phase ran until now
  progress_.locked([&](Vp_ProgressCallbacks& /*registry*/) {
    phase_->setAbortInfo();
    // Publishing copies the path; without memory the bare abort
    // information is still the truth.
    try {
      publish(*phase_, last_);
    } catch (const std::bad_alloc&) {
      phase_->setAbortInfo();
    }
  });
}

double RunningPhase::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RunningPhase::update(int processed, PhaseInfo info) {
  const double elapsed = seconds();
  // A report may come before the clock has moved; the rate is then 0 instead of a division by
  // zero. A hashing phase with 30 MiB done after 2 s gets 15.
  info.rate = elapsed > 0.0 ? rateAmount(id_, info) / elapsed : 0.0;
  info.seconds = elapsed;
  progress_.locked([&](Vp_ProgressCallbacks& /*registry*/) {
    phase_->setNumProcessed(processed);
    publish(*phase_, info);
  });
  // Moved only after publish() has read info; if publishing throws, last_ still holds the report
  // before it.
  last_ = std::move(info);
}

void RunningPhase::setTotal(int total) {
  progress_.locked([&](Vp_ProgressCallbacks& /*registry*/) { phase_->setTotal(total); });
}

void RunningPhase::finish(int processed, const PhaseInfo& info) {
  update(processed, info);
  progress_.locked([&](Vp_ProgressCallbacks& registry) {
    phase_->setPhaseStatus(kFinished);
    // The parent takes over only from this phase, so another phase that is active by now stays so.
    if (registry.getActivePhase() == phase_) registry.setActivePhase(phase_->getParentPhase());
  });
  finished_ = true;
}

}  // namespace demo
