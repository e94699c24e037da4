// The working side: checksums a directory tree in four phases (scan, hash,
// verify, manifest) and keeps Instance's chain of phases up to date.

#ifndef VORPA_DEMO_CHECKSUM_JOB_H_
#define VORPA_DEMO_CHECKSUM_JOB_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_tree.h"
#include "serial_progress.h"
#include "vorpa.h"

namespace demo {

struct JobSettings {
  std::filesystem::path root;
  std::filesystem::path manifest;
  // Files of at least this size get a nested phase of their own.
  std::uintmax_t largeFileBytes = std::uintmax_t{4} << 20;
  // Read no faster than this, to watch a job on a fast disk; 0: no limit.
  double maxMibPerSecond = 0.0;
};

// An entry of the tree that was not hashed, or not hashed cleanly.
struct EntryNote {
  std::string path;    // relative to the root, as the file system spells it
  std::string reason;  // a failure's cause, or the kind of a skipped entry
};

struct JobOutcome {
  bool aborted = false;
  int errors = 0;  // failing entries, each counted once, and a manifest not written
  std::vector<EntryNote> failures;  // in the order they happened
  std::vector<EntryNote> skipped;   // entries that are not regular files
};

class ChecksumJob {
 public:
  ChecksumJob(SerialProgress& progress, JobSettings settings);

  // Builds the chain of the four phases in the registry and runs them.
  // Stops at the next chunk once SIGINT, SIGTERM or SIGHUP has arrived,
  // with the running phases aborted.  The chain stays in the registry for the summary.
  JobOutcome run();

 private:
  struct Phases {
    Vp_Phase* scan = nullptr;
    Vp_Phase* hash = nullptr;
    Vp_Phase* verify = nullptr;
    Vp_Phase* manifest = nullptr;
  };

  void buildChain();
  // One nested phase per large file, linked after parent; null for others.
  std::vector<Vp_Phase*> addFilePhases(Vp_Phase* parent, Vp_Phase::Enum id);
  bool scan(int& errors);
  // Hashes every file; the hash phase stores the digests, verify compares.
  bool digestPass(Vp_Phase* top, Vp_Phase::Enum nestedId, bool verifying, int& errors);
  bool writeManifest(int& errors);

  SerialProgress& progress_;
  JobSettings settings_;
  Phases phases_;
  std::vector<FileEntry> files_;
  std::vector<std::string> digests_;
  std::vector<bool> verified_;
};

}  // namespace demo

#endif  // VORPA_DEMO_CHECKSUM_JOB_H_
