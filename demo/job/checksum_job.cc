// SPDX-License-Identifier: MIT
#include "job/checksum_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <utility>

#include "job/abort_flag.h"
#include "job/manifest.h"
#include "job/pass_progress.h"
#include "job/phase_plan.h"
#include "job/read_pace.h"
#include "job/running_phase.h"
#include "job/units.h"
#include "job/worker_pool.h"

namespace demo {

namespace {

// The manifest publishes its count every this many files: the reporting
// side reads ten times a second, more often only costs the demo's mutex.
constexpr std::size_t kFilesPerUpdate = 1024;
// A nested phase publishes after this many bytes or this long, whichever
// comes first, not after every chunk, so that several workers do not queue
// on the demo's mutex; the time bound keeps a slowly read file's bar moving
// at the pace the reporting side reads, ten times a second.
constexpr std::uintmax_t kBytesPerFileUpdate = std::uintmax_t{4} << 20;
constexpr std::chrono::milliseconds kFileUpdatePeriod{100};

int saturated(std::uintmax_t value) {
  return static_cast<int>(std::min<std::uintmax_t>(value, INT_MAX));
}

// Links phases in order after `after` (or as the chain's head if null) and
// counts each in the registry.
// REQUIRES: the caller holds the demo's mutex (SerialProgress::locked()).
void linkAfter(Vp_ProgressCallbacks& registry, Vp_Phase* after,
               std::vector<std::unique_ptr<Vp_Phase>>& phases) {
  Vp_Phase* rest = after != nullptr ? after->getNext() : registry.getStartingPhase();
  Vp_Phase* previous = after;
  for (std::unique_ptr<Vp_Phase>& owned : phases) {
    Vp_Phase* phase = owned.release();  // the chain owns it from here
    if (previous != nullptr) {
      previous->setNext(phase);
    } else {
      registry.setStartingPhase(phase);
    }
    registry.setNumPhases();
    previous = phase;
  }
  if (previous != nullptr) previous->setNext(rest);
  if (rest == nullptr && previous != nullptr) registry.setLastPhase(previous);
}

}  // namespace

const char* verifyMethod(const JobSettings& settings) {
  return settings.verifyByStamps ? "stamps" : "content";
}

ChecksumJob::ChecksumJob(SerialProgress& progress, JobSettings settings)
    : progress_(progress), settings_(std::move(settings)) {}

void ChecksumJob::buildChain() {
  std::vector<std::unique_ptr<Vp_Phase>> phases;
  for (Vp_Phase::Enum id : {kScanId, kHashId, kVerifyId, kManifestId}) {
    phases.push_back(std::make_unique<Vp_Phase>(id));
  }
  phases_ = {phases[0].get(), phases[1].get(), phases[2].get(), phases[3].get()};
  progress_.locked([&](Vp_ProgressCallbacks& registry) { linkAfter(registry, nullptr, phases); });
}

std::vector<Vp_Phase*> ChecksumJob::addFilePhases(Vp_Phase* parent, Vp_Phase::Enum id) {
  const FileTable& files = tree_.files;
  std::vector<Vp_Phase*> byFile(files.size(), nullptr);
  std::vector<std::unique_ptr<Vp_Phase>> phases;
  std::vector<PhaseInfo> infos;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uintmax_t bytes = files[i].scannedBytes;
    if (bytes < settings_.largeFileBytes) continue;
    PhaseInfo& info = infos.emplace_back();
    info.unitShift = unitShiftFor(bytes);
    info.currentPath = relativeOf(i);
    phases.push_back(std::make_unique<Vp_Phase>(id));
    phases.back()->setParentPhase(parent);
    phases.back()->setTotal(bytesInUnits(bytes, info.unitShift));
    byFile[i] = phases.back().get();
  }
  // Published before the phases run, so that a watcher knows from the
  // start what their counts count and which file each is.
  progress_.locked([&](Vp_ProgressCallbacks& registry) {
    for (std::size_t k = 0; k < phases.size(); ++k) publish(*phases[k], infos[k]);
    linkAfter(registry, parent, phases);
  });
  return byFile;
}

JobOutcome ChecksumJob::run() {
  buildChain();
  JobOutcome outcome;
  outcome.verify = verifyMethod(settings_);
  const bool done = scan(outcome) && digestPass(phases_.hash, kHashFileId, false, outcome) &&
                    digestPass(phases_.verify, kVerifyFileId, true, outcome) &&
                    writeManifest(outcome);
  // Each phase running at this point was aborted as its handle went away.
  outcome.aborted = !done;
  return outcome;
}

bool ChecksumJob::scan(JobOutcome& outcome) {
  RunningPhase phase(progress_, phases_.scan, -1);
  PhaseInfo info;
  ScanProgress progress;
  const auto publish = [&] {
    info.filesDone = saturated(progress.files.load());
    info.errors = saturated(progress.errors.load());
    info.mibDone = mebibytes(progress.bytes.load());
    if (tree_.directories.size() > 0) {
      info.currentPath = tree_.directories.relative(progress.lastDirectory.load(), {});
    }
    phase.update(info.filesDone, info);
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
  outcome.errors += saturated(tree_.failures.size());
  outcome.failures = std::move(tree_.failures);
  info.filesDone = saturated(tree_.files.size());
  info.mibDone = mebibytes(tree_.files.totalScannedBytes());
  info.errors = outcome.errors;
  phase.setTotal(info.filesDone);
  phase.finish(info.filesDone, info);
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
                                 RunningPhase* filePhase, PhaseInfo& fileInfo, PassProgress& pass,
                                 FileCover& cover) {
  const FileRecord& file = tree_.files[index];
  const char* name = tree_.files.name(index);
  FileDigest unopened;
  const int directory = directories.open(tree_.directories, file.directory, unopened.reason);
  if (directory < 0) return unopened;
  const auto readOnce = [&](const FileStamp* known) {
    std::uintmax_t read = 0;
    std::uintmax_t published = 0;
    auto publishedAt = std::chrono::steady_clock::now();
    const auto afterChunk = [&](std::uintmax_t bytesSoFar) {
      const std::uintmax_t chunk = bytesSoFar - read;
      pass.readBytes.fetch_add(chunk);
      read = bytesSoFar;
      cover.upTo(bytesSoFar);
      // Wait first, so that the rates published below include the wait.
      if (!pass.pace.take(chunk)) return false;
      if (filePhase != nullptr && bytesSoFar > published) {
        const auto now = std::chrono::steady_clock::now();
        if (bytesSoFar - published >= kBytesPerFileUpdate ||
            now - publishedAt >= kFileUpdatePeriod) {
          published = bytesSoFar;
          publishedAt = now;
          fileInfo.mibDone = mebibytes(bytesSoFar);
          filePhase->update(
              bytesInUnits(std::min(bytesSoFar, file.scannedBytes), fileInfo.unitShift), fileInfo);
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
                             Vp_Phase* nested, bool verifying, PassProgress& pass,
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

  PhaseInfo fileInfo;
  std::unique_ptr<RunningPhase> filePhase;
  int fileTotal = 0;
  if (nested != nullptr) {
    fileInfo.currentPath = relativeOf(index);
    fileInfo.unitShift = unitShiftFor(file.scannedBytes);
    fileTotal = bytesInUnits(file.scannedBytes, fileInfo.unitShift);
    filePhase = std::make_unique<RunningPhase>(progress_, nested, fileTotal, fileInfo.unitShift,
                                               fileInfo.currentPath);
    progress_.locked([&](Vp_ProgressCallbacks&) { pass.runningFiles.push_back(nested); });
  }
  const auto finishFilePhase = [&] {
    filePhase->finish(fileTotal, fileInfo);
    progress_.locked([&](Vp_ProgressCallbacks& registry) { pass.fileFinished(registry, nested); });
  };
  fileInfo.filesDone = 1;
  // A large file verified by its stamp: its phase ends at once.
  if (file.state == FileState::kVerified) {
    fileInfo.mibDone = mebibytes(file.stamp.bytes);
    finishFilePhase();
    return cover.done(false);
  }

  const FileDigest digest =
      readFile(index, hasher, directories, filePhase.get(), fileInfo, pass, cover);
  if (digest.outcome == HashOutcome::kStopped) {
    // What was read stays on the phase that the interrupt now aborts.
    if (filePhase) {
      fileInfo.filesDone = 0;
      fileInfo.mibDone = mebibytes(digest.bytes);
      filePhase->update(bytesInUnits(std::min(digest.bytes, file.scannedBytes), fileInfo.unitShift),
                        fileInfo);
    }
    return false;
  }
  record(index, digest, verifying, failures);
  const bool failed = file.state == FileState::kFailed;
  if (filePhase) {
    fileInfo.errors = failed ? 1 : 0;
    fileInfo.mibDone = mebibytes(digest.bytes);
    finishFilePhase();
  }
  return cover.done(failed);
}

bool ChecksumJob::digestPass(Vp_Phase* top, Vp_Phase::Enum nestedId, bool verifying,
                             JobOutcome& outcome) {
  const std::vector<Vp_Phase*> nested = addFilePhases(top, nestedId);
  const std::uintmax_t totalBytes = tree_.files.totalScannedBytes();
  const int shift = unitShiftFor(totalBytes);
  RunningPhase phase(progress_, top, bytesInUnits(totalBytes, shift), shift);
  PassProgress pass(settings_.maxMibPerSecond);
  PassFailures failures;
  PhaseInfo info;
  info.unitShift = shift;
  const int errorsBefore = outcome.errors;
  const auto publish = [&] {
    info.filesDone = pass.filesDone.load();
    info.errors = errorsBefore + pass.errors.load();
    // What a verify by stamps covered, mostly without reading, so that its
    // figures match its processed count; else what was read.
    info.mibDone = mebibytes(verifying && settings_.verifyByStamps ? pass.countedBytes.load()
                                                                   : pass.readBytes.load());
    if (tree_.files.size() > 0) info.currentPath = relativeOf(pass.lastStarted.load());
    phase.update(bytesInUnits(pass.countedBytes.load(), shift), info);
  };
  const bool done = runOnWorkers(
      tree_.files.size(), settings_.jobs,
      [&](std::size_t index, FileHasher& hasher, DirectoryCache& directories) {
        return digestFile(index, hasher, directories, nested[index], verifying, pass, failures);
      },
      publish);

  // Failures found before an interrupt are as true as any other.
  for (auto& [index, reason] : failures.sorted()) {
    outcome.failures.push_back({relativeOf(index), std::move(reason)});
    ++outcome.errors;
  }
  if (!done) return false;
  info.errors = outcome.errors;
  phase.finish(bytesInUnits(totalBytes, shift), info);
  return true;
}

bool ChecksumJob::writeManifest(JobOutcome& outcome) {
  const FileTable& files = tree_.files;
  RunningPhase phase(progress_, phases_.manifest, saturated(files.size()));
  PhaseInfo info;
  info.currentPath = settings_.manifest.string();
  info.errors = outcome.errors;
  std::uintmax_t bytes = 0;
  const auto fileAt = [&](std::size_t i, ManifestFile& out) {
    const FileRecord& file = files[i];
    info.filesDone = saturated(i + 1);
    if ((i + 1) % kFilesPerUpdate == 0) phase.update(info.filesDone, info);
    if (file.state == FileState::kFailed) return false;
    out.path = relativeOf(i);
    out.bytes = file.stamp.bytes;
    out.sha256 = toHex(file.sha256);
    out.verified = file.state == FileState::kVerified;
    bytes += file.stamp.bytes;
    info.mibDone = mebibytes(bytes);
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
    info.errors = ++outcome.errors;
  }
  info.filesDone = saturated(files.size());
  phase.finish(info.filesDone, info);
  return true;
}

}  // namespace demo
