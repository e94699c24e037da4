// SPDX-License-Identifier: MIT
#include "job/pass_progress.h"

#include <algorithm>

#include "job/abort_flag.h"

namespace demo {

// Turns a file's running byte count into increments of the shared phase, ignoring repeats and
// excess.
void FileCover::upTo(std::uint64_t bytes) {
  const std::uint64_t clamped = std::min(bytes, scannedBytes_);
  if (clamped <= counted_) return;
  pass_.phase.add(clamped - counted_);
  counted_ = clamped;
}

bool FileCover::done(bool failed) {
  // Tops up a short read: 100 scanned, 60 counted adds 40.
  upTo(scannedBytes_);
  pass_.filesDone.fetch_add(1);
  if (failed) pass_.errors.fetch_add(1);
  return !interruptRequested();
}

}  // namespace demo
