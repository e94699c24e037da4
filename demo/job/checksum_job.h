// SPDX-License-Identifier: MIT
// The working side: checksums a directory tree in four phases (scan, hash,
// verify, manifest) of a vorpa::Job, which every view reads.

#ifndef VORPA_DEMO_CHECKSUM_JOB_H_
#define VORPA_DEMO_CHECKSUM_JOB_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "job/file_tree.h"
#include "job/job_outcome.h"
#include "job/pass_progress.h"
#include "job/sha256_file.h"
#include "vorpa/job.h"

namespace demo {

struct JobSettings {
  std::filesystem::path root;
  std::filesystem::path manifest;
  // Files of at least this size get a nested phase of their own.
  std::uintmax_t largeFileBytes = std::uintmax_t{4} << 20;
  // Read no faster than this, to watch a job on a fast disk; 0: no limit.
  double maxMibPerSecond = 0.0;
  // Threads that scan the tree, and that hash files at the same time.  The
  // manifest does not depend on it.
  int jobs = 1;
  // Verify a file by its stamp alone, without reading it again.
  bool verifyByStamps = false;
};

// How the verify phase checks a file: "content" (read again, digests
// compared) or "stamps" (device, inode, size and times compared; read again
// only when they moved).
const char* verifyMethod(const JobSettings& settings);

// The hash phase reads every file once, on the stamp the scan saw; a file
// whose stamp moved since, or while it was read, is read once more,
// stamped at open and after, and fails ("file changed as we read it") if
// it changes again, with no digest.  The verify phase reads every file again
// and verifies it only if its content still gives the digest.  With
// verifyByStamps it first compares the file's device, inode, size,
// modification and change time with those the hash read saw, and reads
// again only a file whose stamp moved.  A file that failed in hash is not
// looked at again, so every failing file is counted once, in the phase
// where it failed.
class ChecksumJob {
 public:
  // REQUIRES: job outlives the ChecksumJob.
  ChecksumJob(vorpa::Job& job, JobSettings settings);
  // Aborts each of its phases that has not ended: one still pending is
  // shown pending until then, so that the summary of an interrupted run
  // tells the phases that never ran from the one that was stopped.
  ~ChecksumJob() = default;
  ChecksumJob(const ChecksumJob&) = delete;
  ChecksumJob& operator=(const ChecksumJob&) = delete;

  // Plans the four phases in the job (pending until each runs, the nested
  // phases of a pass planned as the pass starts: one for each file of at
  // least largeFileBytes) and runs them; then declares the job's outcome:
  // abort("interrupted") once SIGINT, SIGTERM or SIGHUP has arrived, when
  // it stops within a chunk with the running phases aborted;
  // fail(failureReason()) after any error; else succeed().  Each phase
  // shows, as fields, the files it has done, the errors so far and its
  // bytes (job/demo_phases.h), and as its text the file or directory it
  // works on (its tail, pathTail()).
  // REQUIRES: called once.
  JobOutcome run();

 private:
  struct Phases {
    vorpa::Phase scan;
    vorpa::Phase hash;
    vorpa::Phase verify;
    vorpa::Phase manifest;
    // Each pass's nested phases, one for each large file, in file order.
    std::vector<vorpa::Phase> hashFiles;
    std::vector<vorpa::Phase> verifyFiles;
  };
  // The files that failed in one pass, with their reasons: few, so they
  // are kept apart from the files' records.  Workers add to it at once.
  class PassFailures {
   public:
    void add(std::size_t index, std::string reason);
    // By file index.  REQUIRES: no add() at the same time.
    std::vector<std::pair<std::size_t, std::string>> sorted();

   private:
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, std::string>> failures_;
  };

  bool scan(JobOutcome& outcome);
  // The hash phase (verifying false) or the verify phase, on settings_.jobs
  // threads, with a nested phase named nestedName for each large file,
  // kept in nested; failures are added to outcome in the order of the
  // files.
  bool digestPass(vorpa::Phase& top, const char* nestedName, std::vector<vorpa::Phase>& nested,
                  bool verifying, JobOutcome& outcome);
  // One file of a pass, on a worker thread, with its nested phase or null;
  // false once interrupted.
  bool digestFile(std::size_t index, FileHasher& hasher, DirectoryCache& directories,
                  vorpa::Phase* nested, bool verifying, PassProgress& pass, PassFailures& failures);
  // For verify by stamps: true if the file's stamp is the one its hash
  // read saw; a file that is gone or no longer regular gets its failure.
  bool stampStillMatches(std::size_t index, DirectoryCache& directories, PassFailures& failures);
  // Hashes the file, keeping its pass, its share and its phase (if any) up
  // to date, and holding the pass to its rate.
  FileDigest readFile(std::size_t index, FileHasher& hasher, DirectoryCache& directories,
                      vorpa::Phase* filePhase, PassProgress& pass, FileCover& cover);
  // The path of file index relative to the root, spelled out.
  std::string relativeOf(std::size_t index) const;
  // Stores what a read found: the digest (hash), or the verdict (verify).
  void record(std::size_t index, const FileDigest& digest, bool verifying, PassFailures& failures);
  // Writes the manifest: the root, each file hashed (path, bytes hashed,
  // digest, verified) in scan order, then every failure with its reason
  // and every skipped entry with its kind.
  bool writeManifest(JobOutcome& outcome);
  // The job's outcome, as run() says.
  void declare(const JobOutcome& outcome);

  vorpa::Job& job_;
  JobSettings settings_;
  TreeScan tree_;  // the files and their directories, from the scan on
  Phases phases_;
};

}  // namespace demo

#endif  // VORPA_DEMO_CHECKSUM_JOB_H_
