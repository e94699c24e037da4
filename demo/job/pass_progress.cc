// SPDX-License-Identifier: MIT
#include "job/pass_progress.h"

#include <algorithm>

#include "job/abort_flag.h"

namespace demo {

// Turns per-file events into pass-wide state: a finished file leaves the running list before a
// successor is picked from it, and FileCover adds just the growth of its clamped count to the
// shared total.
void PassProgress::fileFinished(Vp_ProgressCallbacks& registry, Vp_Phase* finished) {
  std::vector<Vp_Phase*>& running = runningFiles;
  running.erase(std::remove(running.begin(), running.end(), finished), running.end());
  // The finished phase handed the report back to the pass.
  if (!running.empty() && registry.getActivePhase() == finished->getParentPhase()) {
    registry.setActivePhase(running.front());
  }
}

void FileCover::upTo(std::uintmax_t bytes) {
  const std::uintmax_t clamped = std::min(bytes, scannedBytes_);
  if (clamped <= counted_) return;
  // With 100 bytes scanned, upTo(60) adds 60 and a later upTo(130) adds 40.
  pass_.countedBytes.fetch_add(clamped - counted_);
  counted_ = clamped;
}

bool FileCover::done(bool failed) {
  upTo(scannedBytes_);
  pass_.filesDone.fetch_add(1);
  if (failed) pass_.errors.fetch_add(1);
  return !interruptRequested();
}

}  // namespace demo
