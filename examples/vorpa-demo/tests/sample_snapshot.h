// A snapshot as the reporting side reads it in the middle of the hash
// phase: scan finished, hash and one nested hash-file running, verify and
// manifest pending, with hostile file names in the information.

#ifndef VORPA_DEMO_TESTS_SAMPLE_SNAPSHOT_H_
#define VORPA_DEMO_TESTS_SAMPLE_SNAPSHOT_H_

#include <string>

#include "phase_plan.h"
#include "snapshot.h"
#include "vorpa.h"

namespace demo {

// The phases only give the rows their identity; nothing calls them.
struct SamplePhases {
  Vp_Phase scan{kScanId};
  Vp_Phase hash{kHashId};
  Vp_Phase hashFile{kHashFileId};
  Vp_Phase verify{kVerifyId};
  Vp_Phase manifest{kManifestId};
};

inline PhaseRow sampleRow(const Vp_Phase& phase, int id, const Vp_Phase* parent, int status,
                          int total, int processed, const PhaseInfo* info) {
  PhaseRow row;
  row.phase = &phase;
  row.parent = parent;
  row.id = id;
  row.status = status;
  row.total = total;
  row.processed = processed;
  if (info != nullptr) {
    row.ints = {-1, total, processed, info->filesDone, info->errors, info->unitShift};
    row.doubles = {info->mibDone, info->rate};
    row.texts = {info->currentPath};
  }
  row.intCount = static_cast<int>(row.ints.size());
  row.doubleCount = static_cast<int>(row.doubles.size());
  row.textCount = static_cast<int>(row.texts.size());
  return row;
}

inline Snapshot sampleSnapshot(const SamplePhases& phases) {
  PhaseInfo scanned{20,
                    0,
                    0,
                    4.0,
                    900.0,
                    "evil\x1b[2J\xc2\x9b"
                    "31m.bin"};
  PhaseInfo hashing{
      7, 1, 0, 1.0, 128.0, "set-1/\x1b]0;TITLE\a\nlarge-06\xff\xfe with a long tail of a name.bin"};
  PhaseInfo hashingFile{0, 0, 0, 0.5, 128.0, hashing.currentPath};
  Snapshot snapshot;
  snapshot.phases = {
      sampleRow(phases.scan, kScanId, nullptr, kFinished, 20, 20, &scanned),
      sampleRow(phases.hash, kHashId, nullptr, kRunning, 4096, 1024, &hashing),
      sampleRow(phases.hashFile, kHashFileId, &phases.hash, kRunning, 2048, 512, &hashingFile),
      sampleRow(phases.verify, kVerifyId, nullptr, Vp_Phase::kStatusInitial, -1, -1, nullptr),
      sampleRow(phases.manifest, kManifestId, nullptr, Vp_Phase::kStatusInitial, -1, -1, nullptr),
  };
  snapshot.active = &phases.hashFile;
  snapshot.activeId = kHashFileId;
  snapshot.activeStatus = kRunning;
  snapshot.activeTotal = 2048;
  snapshot.activeProcessed = 512;
  return snapshot;
}

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_SAMPLE_SNAPSHOT_H_
