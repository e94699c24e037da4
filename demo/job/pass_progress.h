// SPDX-License-Identifier: MIT
// The bookkeeping of one hash or verify pass: what its workers add up and
// the job's thread publishes, and which of its nested phases the reporting
// side is shown.

#ifndef VORPA_DEMO_PASS_PROGRESS_H_
#define VORPA_DEMO_PASS_PROGRESS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "job/read_pace.h"
#include "vorpa.h"

namespace demo {

// Shared by the workers of one pass and the thread that publishes it; the
// counters are atomic, runningFiles is guarded by the demo's mutex
// (SerialProgress), like the phases it names.
struct PassProgress {
  explicit PassProgress(double maxMibPerSecond) : pace(maxMibPerSecond) {}

  // Drops finished from runningFiles and, if the pass became the active
  // phase again, makes the oldest nested phase still running the active
  // one: a file still running is more to watch than the pass alone.
  // REQUIRES: the caller holds the demo's mutex (SerialProgress::locked).
  void fileFinished(Vp_ProgressCallbacks& registry, Vp_Phase* finished);

  ReadPace pace;
  // Each file's bytes, up to its scanned size, so that the phase's
  // processed count never passes its total.
  std::atomic<std::uintmax_t> countedBytes{0};
  std::atomic<std::uintmax_t> readBytes{0};
  std::atomic<int> filesDone{0};
  std::atomic<int> errors{0};
  std::atomic<std::size_t> lastStarted{0};
  // The nested phases running now, oldest first.
  std::vector<Vp_Phase*> runningFiles;
};

// One file's share of its pass's counted bytes: everything read, up to the
// size the scan found, so that the pass's processed count never passes its
// total however much the file grew.  Used by the one worker that has the
// file.
class FileCover {
 public:
  FileCover(PassProgress& pass, std::uintmax_t scannedBytes)
      : pass_(pass), scannedBytes_(scannedBytes) {}

  // Counts bytes read so far, at most the scanned size; never less than
  // counted before.
  void upTo(std::uintmax_t bytes);
  // The file is done, read or not, failed or not: its whole share counts,
  // and so does the file (an error too when failed).  False once an
  // interrupt arrived, so that the worker stops.
  bool done(bool failed);

 private:
  PassProgress& pass_;
  std::uintmax_t scannedBytes_;
  std::uintmax_t counted_ = 0;
};

}  // namespace demo

#endif  // VORPA_DEMO_PASS_PROGRESS_H_
