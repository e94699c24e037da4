// SPDX-License-Identifier: MIT
// The bookkeeping of one hash or verify pass beside its phase's count:
// what its workers add up and the job's thread shows as the phase's
// fields.

#ifndef VORPA_DEMO_PASS_PROGRESS_H_
#define VORPA_DEMO_PASS_PROGRESS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "job/read_pace.h"
#include "vorpa/job.h"

namespace demo {

// Shared by the workers of one pass and the thread that shows it; every
// member may be used from any of them at once.
struct PassProgress {
  PassProgress(vorpa::Phase& passPhase, double maxMibPerSecond)
      : phase(passPhase), pace(maxMibPerSecond) {}

  // The pass's phase, counting bytes: each file's share (FileCover), so
  // that its processed count never passes the total the scan found.
  vorpa::Phase& phase;
  ReadPace pace;
  std::atomic<std::uint64_t> readBytes{0};  // every byte read, rereads too
  std::atomic<std::uint64_t> filesDone{0};
  std::atomic<std::uint64_t> errors{0};
  std::atomic<std::size_t> lastStarted{0};  // the file index a worker took last
};

// One file's share of its pass's count: everything read, up to the size
// the scan found, so that the pass's processed count never passes its
// total however much the file grew.  Used by the one worker that has the
// file.
class FileCover {
 public:
  FileCover(PassProgress& pass, std::uint64_t scannedBytes)
      : pass_(pass), scannedBytes_(scannedBytes) {}

  // Counts bytes read so far, at most the scanned size; never less than
  // counted before.
  void upTo(std::uint64_t bytes);
  // The file is done, read or not, failed or not: its whole share counts,
  // and so does the file (an error too when failed).  False once an
  // interrupt arrived, so that the worker stops.
  bool done(bool failed);

 private:
  PassProgress& pass_;
  std::uint64_t scannedBytes_;
  std::uint64_t counted_ = 0;
};

}  // namespace demo

#endif  // VORPA_DEMO_PASS_PROGRESS_H_
