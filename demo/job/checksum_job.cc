// SPDX-License-Identifier: MIT
#include "job/checksum_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "job/abort_flag.h"
#include "job/demo_phases.h"
#include "job/manifest.h"
#include "job/pass_progress.h"
#include "job/path_tail.h"
#include "job/read_pace.h"
#include "job/worker_pool.h"

namespace demo {

namespace {

// The manifest shows its fields every this many files: the views read ten
// times a second, more often only costs the job's lock.
constexpr std::size_t kFilesPerUpdate = 1024;
// A nested phase's count moves with every chunk (lock-free); its read
// bytes, which take the job's lock, are shown at the pace the views read.
constexpr std::chrono::milliseconds kFileUpdatePeriod{100};

vorpa::Unit files() { return vorpa::Unit::items(kFilesUnit); }

// Aborts a phase that has not ended when the step that runs it is left:
// an interrupt or an exception leaves no phase shown running.
class AbortUnlessEnded {
 public:
  explicit AbortUnlessEnded(vorpa::Phase& phase) : phase_(phase) {}
  ~AbortUnlessEnded() { phase_.abort(); }
  AbortUnlessEnded(const AbortUnlessEnded&) = delete;
  AbortUnlessEnded& operator=(const AbortUnlessEnded&) = delete;

 private:
  vorpa::Phase& phase_;
};

}  // namespace

const char* verifyMethod(const JobSettings& settings) {
  return settings.verifyByStamps ? "stamps" : "content";
}

ChecksumJob::ChecksumJob(vorpa::Job& job, JobSettings settings)
    : job_(job), settings_(std::move(settings)) {}

JobOutcome ChecksumJob::run() {
  phases_.scan = job_.planned(kScanPhase, files());
  phases_.hash = job_.planned(kHashPhase, vorpa::Unit::bytes());
  phases_.verify = job_.planned(kVerifyPhase, vorpa::Unit::bytes());
  phases_.manifest = job_.planned(kManifestPhase, files());
  JobOutcome outcome;
  outcome.verify = verifyMethod(settings_);
  const bool done =
      scan(outcome) &&
      digestPass(phases_.hash, kHashFilePhase, phases_.hashFiles, false, outcome) &&
      digestPass(phases_.verify, kVerifyFilePhase, phases_.verifyFiles, true, outcome) &&
      writeManifest(outcome);
  // Each phase running at this point was aborted as its step was left.
  outcome.aborted = !done;
  declare(outcome);
  return outcome;
}

void ChecksumJob::declare(const JobOutcome& outcome) {
  if (outcome.aborted) {
    job_.abort("interrupted");
  } else if (std::string reason = failureReason(outcome); !reason.empty()) {
    job_.fail(std::move(reason));
  } else {
    job_.succeed();
  }
}

bool ChecksumJob::scan(JobOutcome& outcome) {
  vorpa::Phase& phase = phases_.scan;
  phase.start();
  const AbortUnlessEnded step(phase);
  showFigures(phase, 0, 0, kFoundBytesField, 0);
  ScanProgress progress;
  const auto publish = [&] {
    const std::uint64_t found = progress.files.load();
    phase.set(found);
    showFigures(phase, found, progress.errors.load(), kFoundBytesField, progress.bytes.load());
    if (tree_.directories.size() > 0) {
      phase.setText(pathTail(tree_.directories.relative(progress.lastDirectory.load(), {})));
    }
  };
  // The manifest is told apart by its directory and name, however the
  // walk and the settings spell their paths.
  struct stat manifestDirectory {};
  const std::filesystem::path manifestParent = settings_.manifest.parent_path();
  ExcludedFile manifest;
  const bool manifestPlaced =
      ::stat(manifestParent.empty() ? "." : manifestParent.c_str(), &manifestDirectory) == 0;
  if (manifestPlaced) {
    manifest.device = manifestDirectory.st_dev;
    manifest.inode = manifestDirectory.st_ino;
    manifest.name = settings_.manifest.filename().string();
  }
  if (!scanTree(settings_.root, settings_.jobs, manifestPlaced ? &manifest : nullptr, progress,
                publish, tree_)) {
    return false;
  }
  outcome.manifestInTree = tree_.excludedFound;
  outcome.skipped = std::move(tree_.skipped);
  outcome.errors += static_cast<int>(tree_.failures.size());
  outcome.failures = std::move(tree_.failures);
  const std::uint64_t found = tree_.files.size();
  phase.setTotal(found);
  phase.set(found);
  showFigures(phase, found, static_cast<std::uint64_t>(outcome.errors), kFoundBytesField,
              tree_.files.totalScannedBytes());
  phase.finish();
  return true;
}

void ChecksumJob::PassFailures::add(std::size_t index, std::string reason) {
  const std::lock_guard<std::mutex> hold(mutex_);
  failures_.emplace_back(index, std::move(reason));
}

std::vector<std::pair<std::size_t, std::string>> ChecksumJob::PassFailures::sorted() {
  std::sort(failures_.begin(), failures_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::move(failures_);
}

bool ChecksumJob::stampStillMatches(std::size_t index, DirectoryCache& directories,
                                    PassFailures& failures) {
  FileRecord& file = tree_.files[index];
  FileStamp now;
  std::string reason;
  const int directory = directories.open(tree_.directories, file.directory, reason);
  if (directory < 0) {  // "directory changed after the scan", or the system's reason
    file.state = FileState::kFailed;
    failures.add(index, std::move(reason));
    return false;
  }
  if (!stampOf(directory, tree_.files.name(index), now, reason)) {
    file.state = FileState::kFailed;
    failures.add(index, reason + " after hashing");
    return false;
  }
  return now == file.stamp;
}

FileDigest ChecksumJob::readFile(std::size_t index, FileHasher& hasher, DirectoryCache& directories,
                                 vorpa::Phase* filePhase, PassProgress& pass, FileCover& cover) {
  const FileRecord& file = tree_.files[index];
  const char* name = tree_.files.name(index);
  FileDigest unopened;
  const int directory = directories.open(tree_.directories, file.directory, unopened.reason);
  if (directory < 0) return unopened;
  auto shownAt = std::chrono::steady_clock::now();
  const auto readOnce = [&](const FileStamp* known) {
    std::uintmax_t read = 0;
    const auto afterChunk = [&](std::uintmax_t bytesSoFar) {
      const std::uintmax_t chunk = bytesSoFar - read;
      pass.readBytes.fetch_add(chunk);
      read = bytesSoFar;
      cover.upTo(bytesSoFar);
      // Wait first, so that the count shown below includes the wait.
      if (!pass.pace.take(chunk)) return false;
      if (filePhase != nullptr) {
        filePhase->set(std::min<std::uintmax_t>(bytesSoFar, file.scannedBytes));
        const auto now = std::chrono::steady_clock::now();
        if (now - shownAt >= kFileUpdatePeriod) {
          shownAt = now;
          filePhase->setField(kReadBytesField, static_cast<double>(bytesSoFar));
        }
      }
      return !interruptRequested();
    };
    return hasher.hash(directory, name, afterChunk, known);
  };
  // First on the stamp the file had when last looked at, which mostly
  // still holds.  A file that changed since, or while it was read, is read
  // once more the careful way; one that changes again is no state anybody
  // can vouch for.
  const FileDigest first = readOnce(&file.stamp);
  return first.outcome == HashOutcome::kChanged ? readOnce(nullptr) : first;
}

std::string ChecksumJob::relativeOf(std::size_t index) const {
  return tree_.directories.relative(tree_.files[index].directory, tree_.files.name(index));
}

void ChecksumJob::record(std::size_t index, const FileDigest& digest, bool verifying,
                         PassFailures& failures) {
  FileRecord& file = tree_.files[index];
  if (digest.outcome != HashOutcome::kDone) {
    file.state = FileState::kFailed;
    failures.add(index, digest.reason);
  } else if (!verifying) {
    file.sha256 = digest.sha256;
    file.stamp = digest.stamp;
    file.state = FileState::kHashed;
  } else if (digest.sha256 == file.sha256 && digest.bytes == file.stamp.bytes) {
    // Touched but not changed: the content still gives the digest.
    file.state = FileState::kVerified;
  } else {
    file.state = FileState::kFailed;
    failures.add(index, "changed after hashing");
  }
}

bool ChecksumJob::digestFile(std::size_t index, FileHasher& hasher, DirectoryCache& directories,
                             vorpa::Phase* nested, bool verifying, PassProgress& pass,
                             PassFailures& failures) {
  FileRecord& file = tree_.files[index];
  pass.lastStarted.store(index, std::memory_order_relaxed);
  FileCover cover(pass, file.scannedBytes);
  // A file that failed in hash was counted there: verify leaves it be.
  if (file.state == FileState::kFailed) return cover.done(false);
  // By stamps, only a file whose stamp moved is read again.
  if (verifying && settings_.verifyByStamps) {
    if (stampStillMatches(index, directories, failures)) {
      file.state = FileState::kVerified;
    } else if (file.state == FileState::kFailed) {
      return cover.done(true);
    }
  }
  if (file.state == FileState::kVerified && nested == nullptr) return cover.done(false);

  std::optional<AbortUnlessEnded> step;
  if (nested != nullptr) {
    nested->start();
    step.emplace(*nested);
    showFigures(*nested, 0, 0, kReadBytesField, 0);
  }
  const auto finishFilePhase = [&](std::uintmax_t readBytes, bool failed) {
    nested->set(file.scannedBytes);
    showFigures(*nested, 1, failed ? 1 : 0, kReadBytesField, readBytes);
    nested->finish();
  };
  // A large file verified by its stamp: its phase ends at once.
  if (file.state == FileState::kVerified) {
    finishFilePhase(file.stamp.bytes, false);
    return cover.done(false);
  }

  const FileDigest digest = readFile(index, hasher, directories, nested, pass, cover);
  if (digest.outcome == HashOutcome::kStopped) {
    // What was read stays on the phase that the interrupt now aborts.
    if (nested != nullptr) {
      nested->set(std::min<std::uintmax_t>(digest.bytes, file.scannedBytes));
      nested->setField(kReadBytesField, static_cast<double>(digest.bytes));
    }
    return false;
  }
  record(index, digest, verifying, failures);
  const bool failed = file.state == FileState::kFailed;
  if (nested != nullptr) finishFilePhase(digest.bytes, failed);
  return cover.done(failed);
}

bool ChecksumJob::digestPass(vorpa::Phase& top, const char* nestedName,
                             std::vector<vorpa::Phase>& nested, bool verifying,
                             JobOutcome& outcome) {
  const FileTable& files = tree_.files;
  // Planned before the pass runs, so that a watcher knows from the start
  // how large each is and which file.  nested keeps them once the pass is
  // over; byFile finds them during it.
  std::size_t large = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].scannedBytes >= settings_.largeFileBytes) ++large;
  }
  nested.reserve(large);  // so that byFile's pointers stay
  std::vector<vorpa::Phase*> byFile(files.size(), nullptr);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uintmax_t bytes = files[i].scannedBytes;
    if (bytes < settings_.largeFileBytes) continue;
    nested.push_back(top.plannedChild(nestedName, vorpa::Unit::bytes(), bytes));
    nested.back().setText(pathTail(relativeOf(i)));
    byFile[i] = &nested.back();
  }
  const std::uintmax_t totalBytes = files.totalScannedBytes();
  top.setTotal(totalBytes);
  top.start();
  const AbortUnlessEnded step(top);
  PassProgress pass(top, settings_.maxMibPerSecond);
  PassFailures failures;
  const auto errorsBefore = static_cast<std::uint64_t>(outcome.errors);
  // What a verify by stamps covered, mostly without reading, so that its
  // figures match its processed count; else what was read.
  const auto bytesShown = [&] {
    return verifying && settings_.verifyByStamps ? top.processed() : pass.readBytes.load();
  };
  showFigures(top, 0, errorsBefore, kReadBytesField, 0);
  const auto publish = [&] {
    showFigures(top, pass.filesDone.load(), errorsBefore + pass.errors.load(), kReadBytesField,
                bytesShown());
    if (files.size() > 0) top.setText(pathTail(relativeOf(pass.lastStarted.load())));
  };
  const bool done = runOnWorkers(
      files.size(), settings_.jobs,
      [&](std::size_t index, FileHasher& hasher, DirectoryCache& directories) {
        return digestFile(index, hasher, directories, byFile[index], verifying, pass, failures);
      },
      publish);

  // Failures found before an interrupt are as true as any other.
  for (auto& [index, reason] : failures.sorted()) {
    outcome.failures.push_back({relativeOf(index), std::move(reason)});
    ++outcome.errors;
  }
  if (!done) return false;
  top.set(totalBytes);
  showFigures(top, pass.filesDone.load(), static_cast<std::uint64_t>(outcome.errors),
              kReadBytesField, bytesShown());
  top.finish();
  return true;
}

bool ChecksumJob::writeManifest(JobOutcome& outcome) {
  const FileTable& files = tree_.files;
  vorpa::Phase& phase = phases_.manifest;
  phase.setTotal(files.size());
  phase.start();
  const AbortUnlessEnded step(phase);
  phase.setText(pathTail(settings_.manifest.string()));
  showFigures(phase, 0, static_cast<std::uint64_t>(outcome.errors), kListedBytesField, 0);
  std::uintmax_t bytes = 0;
  const auto fileAt = [&](std::size_t i, ManifestFile& out) {
    const FileRecord& file = files[i];
    phase.set(i + 1);
    if ((i + 1) % kFilesPerUpdate == 0) {
      showFigures(phase, i + 1, static_cast<std::uint64_t>(outcome.errors), kListedBytesField,
                  bytes);
    }
    if (file.state == FileState::kFailed) return false;
    out.path = relativeOf(i);
    out.bytes = file.stamp.bytes;
    out.sha256 = toHex(file.sha256);
    out.verified = file.state == FileState::kVerified;
    bytes += file.stamp.bytes;
    return true;
  };
  const Replacement written =
      writeManifestFile(settings_.manifest, settings_.root, verifyMethod(settings_), files.size(),
                        fileAt, outcome, [] { return !interruptRequested(); });
  if (written.stopped) return false;
  outcome.manifestWritten = written.replaced;
  outcome.manifestError = written.error;
  if (!written.error.empty()) {
    outcome.failures.push_back({settings_.manifest.string(), written.error});
    ++outcome.errors;
  }
  phase.set(files.size());
  showFigures(phase, files.size(), static_cast<std::uint64_t>(outcome.errors), kListedBytesField,
              bytes);
  phase.finish();
  return true;
}

}  // namespace demo
