// SPDX-License-Identifier: MIT
// A job as the reporting side reads it in the middle of the hash
// phase: scan finished, hash and one nested hash-file running, verify and
// manifest pending, with hostile file names in the information.

#ifndef VORPA_DEMO_TESTS_SAMPLE_JOB_H_
#define VORPA_DEMO_TESTS_SAMPLE_JOB_H_

#include <string>

#include "job/phase_plan.h"
#include "report/job_view.h"

namespace demo {

inline PhaseRow sampleRow(int position, int id, int parentPosition, int status, int total,
                          int processed, const PhaseInfo* info) {
  PhaseRow row;
  row.position = position;
  row.parentPosition = parentPosition;
  row.id = id;
  row.status = status;
  row.total = total;
  row.processed = processed;
  if (info != nullptr) {
    row.ints = {-1, total, processed, info->filesDone, info->errors, info->unitShift};
    row.doubles = {info->mibDone, info->rate, info->seconds};
    row.texts = {info->currentPath};
  }
  row.intCount = static_cast<int>(row.ints.size());
  row.doubleCount = static_cast<int>(row.doubles.size());
  row.textCount = static_cast<int>(row.texts.size());
  row.decoded = decodeInfo(row.ints, row.doubles, row.texts);
  return row;
}

inline JobView sampleJob() {
  PhaseInfo scanned{20,
                    0,
                    0,
                    4.0,
                    900.0,
                    "evil\x1b[2J\xc2\x9b"
                    "31m.bin"};
  PhaseInfo hashing{7,     1,
                    10,    1.0,
                    128.0, "set-1/\x1b]0;TITLE\a\nlarge-06\xff\xfe with a long tail of a name.bin"};
  PhaseInfo hashingFile{0, 0, 10, 0.5, 128.0, hashing.currentPath};
  JobView job;
  job.phases = {
      sampleRow(0, kScanId, -1, kFinished, 20, 20, &scanned),
      sampleRow(1, kHashId, -1, kRunning, 4096, 1024, &hashing),
      sampleRow(2, kHashFileId, 1, kRunning, 2048, 512, &hashingFile),
      sampleRow(3, kVerifyId, -1, Vp_Phase::kStatusInitial, -1, -1, nullptr),
      sampleRow(4, kManifestId, -1, Vp_Phase::kStatusInitial, -1, -1, nullptr),
  };
  job.activePosition = 2;
  return job;
}

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_SAMPLE_JOB_H_
