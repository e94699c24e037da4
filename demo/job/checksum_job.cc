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
#include "job/replace_file.h"
#include "job/running_phase.h"
#include "job/units.h"
#include "job/worker_pool.h"

namespace demo {

namespace {

// The scan publishes its count every this many entries: the reporting side
// reads ten times a second, more often only costs the demo's mutex.
constexpr int kScanEntriesPerUpdate = 64;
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
  std::vector<Vp_Phase*> byFile(files_.size(), nullptr);
  std::vector<std::unique_ptr<Vp_Phase>> phases;
  std::vector<PhaseInfo> infos;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].bytes < settings_.largeFileBytes) continue;
    PhaseInfo& info = infos.emplace_back();
    info.unitShift = unitShiftFor(files_[i].bytes);
    info.currentPath = relativeOf(i);
    phases.push_back(std::make_unique<Vp_Phase>(id));
    phases.back()->setParentPhase(parent);
    phases.back()->setTotal(bytesInUnits(files_[i].bytes, info.unitShift));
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
  std::uintmax_t bytes = 0;
  int entries = 0;
  // Publishes now and then, and says whether to go on.
  const auto counted = [&](const std::string& path) {
    info.currentPath = path;
    if (++entries % kScanEntriesPerUpdate == 0) phase.update(info.filesDone, info);
    return !interruptRequested();
  };
  // The manifest is told apart by its directory and name, however the
  // walk and the settings spell their paths.
  struct stat manifestDirectory {};
  const std::filesystem::path manifestParent = settings_.manifest.parent_path();
  const bool manifestPlaced =
      ::stat(manifestParent.empty() ? "." : manifestParent.c_str(), &manifestDirectory) == 0;
  const std::string manifestName = settings_.manifest.filename().string();
  const auto isManifest = [&](const FileEntry& file) {
    const DirectoryTable::Node& directory = table_.node(file.directory);
    return manifestPlaced && file.name == manifestName &&
           directory.device == manifestDirectory.st_dev &&
           directory.inode == manifestDirectory.st_ino;
  };
  TreeVisitor visitor;
  visitor.onFile = [&](const std::string& relative, const FileEntry& file) {
    if (isManifest(file)) {
      outcome.manifestInTree = true;
      return true;
    }
    files_.push_back(file);
    bytes += file.bytes;
    info.filesDone = saturated(files_.size());
    info.mibDone = mebibytes(bytes);
    return counted(relative);
  };
  visitor.onSkipped = [&](const std::string& relative, const char* kind) {
    outcome.skipped.push_back({relative, kind});
    return counted(relative);
  };
  visitor.onError = [&](const std::string& relative, const std::string& reason) {
    outcome.failures.push_back({relative, reason});
    info.errors = ++outcome.errors;
    return counted(relative);
  };
  if (!walkFileTree(settings_.root, visitor, table_)) return false;
  phase.setTotal(info.filesDone);
  phase.finish(info.filesDone, info);
  return true;
}

bool ChecksumJob::stampStillMatches(std::size_t index, DirectoryCache& directories) {
  FileResult& result = results_[index];
  FileStamp now;
  std::string reason;
  const int directory = directories.open(table_, files_[index].directory, reason);
  if (directory < 0) {  // "directory changed after the scan", or the system's reason
    result.failure = reason;
    return false;
  }
  if (!stampOf(directory, files_[index].name, now, reason)) {
    result.failure = reason + " after hashing";
    return false;
  }
  return now == result.stamp;
}

FileDigest ChecksumJob::readFile(std::size_t index, FileHasher& hasher, DirectoryCache& directories,
                                 RunningPhase* filePhase, PhaseInfo& fileInfo, PassProgress& pass,
                                 FileCover& cover) {
  const FileEntry& file = files_[index];
  FileDigest unopened;
  const int directory = directories.open(table_, file.directory, unopened.reason);
  if (directory < 0) return unopened;
  const auto readOnce = [&] {
    std::uintmax_t read = 0;
    std::uintmax_t published = 0;
    auto publishedAt = std::chrono::steady_clock::now();
    return hasher.hash(directory, file.name, [&](std::uintmax_t bytesSoFar) {
      const std::uintmax_t chunk = bytesSoFar - read;
      pass.readBytes.fetch_add(chunk);
      read = bytesSoFar;
      cover.upTo(bytesSoFar);
      // Wait first, so that the rates published below include the wait.
      if (!pass.pace.take(chunk)) return false;
      const auto now = std::chrono::steady_clock::now();
      if (filePhase != nullptr && bytesSoFar > published &&
          (bytesSoFar - published >= kBytesPerFileUpdate ||
           now - publishedAt >= kFileUpdatePeriod)) {
        published = bytesSoFar;
        publishedAt = now;
        fileInfo.mibDone = mebibytes(bytesSoFar);
        filePhase->update(bytesInUnits(std::min(bytesSoFar, file.bytes), fileInfo.unitShift),
                          fileInfo);
      }
      return !interruptRequested();
    });
  };
  // A file caught in the middle of one change is read once more; one that
  // changes again is no state anybody can vouch for.
  const FileDigest first = readOnce();
  return first.outcome == HashOutcome::kChanged ? readOnce() : first;
}

std::string ChecksumJob::relativeOf(std::size_t index) const {
  return table_.relative(files_[index].directory, files_[index].name);
}

void ChecksumJob::record(std::size_t index, const FileDigest& digest, bool verifying) {
  FileResult& result = results_[index];
  if (digest.outcome != HashOutcome::kDone) {
    result.failure = digest.reason;
  } else if (!verifying) {
    result.hex = digest.hex;
    result.bytes = digest.bytes;
    result.stamp = digest.stamp;
  } else if (digest.hex == result.hex && digest.bytes == result.bytes) {
    // Touched but not changed: the content still gives the digest.
    result.verified = true;
  } else {
    result.failure = "changed after hashing";
  }
}

bool ChecksumJob::digestFile(std::size_t index, FileHasher& hasher, DirectoryCache& directories,
                             Vp_Phase* nested, bool verifying, PassProgress& pass) {
  const FileEntry& file = files_[index];
  FileResult& result = results_[index];
  pass.lastStarted.store(index);
  FileCover cover(pass, file.bytes);
  // A file that failed in hash was counted there: verify leaves it be.
  if (verifying && !result.failure.empty()) return cover.done(false);
  // By stamps, only a file whose stamp moved is read again.
  if (verifying && settings_.verifyByStamps && stampStillMatches(index, directories)) {
    result.verified = true;
  }
  if (!result.failure.empty() || (result.verified && nested == nullptr)) {
    return cover.done(!result.failure.empty());
  }

  PhaseInfo fileInfo;
  fileInfo.currentPath = relativeOf(index);
  fileInfo.unitShift = unitShiftFor(file.bytes);
  const int fileTotal = bytesInUnits(file.bytes, fileInfo.unitShift);
  std::unique_ptr<RunningPhase> filePhase;
  if (nested != nullptr) {
    filePhase = std::make_unique<RunningPhase>(progress_, nested, fileTotal, fileInfo.unitShift,
                                               fileInfo.currentPath);
    progress_.locked([&](Vp_ProgressCallbacks&) { pass.runningFiles.push_back(nested); });
  }
  const auto finishFilePhase = [&] {
    filePhase->finish(fileTotal, fileInfo);
    progress_.locked([&](Vp_ProgressCallbacks& registry) { pass.fileFinished(registry, nested); });
  };
  fileInfo.filesDone = 1;
  if (result.verified) {  // a large file verified by its stamp: its phase ends at once
    fileInfo.mibDone = mebibytes(result.bytes);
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
      filePhase->update(bytesInUnits(std::min(digest.bytes, file.bytes), fileInfo.unitShift),
                        fileInfo);
    }
    return false;
  }
  record(index, digest, verifying);
  fileInfo.errors = result.failure.empty() ? 0 : 1;
  fileInfo.mibDone = mebibytes(digest.bytes);
  if (filePhase) finishFilePhase();
  return cover.done(!result.failure.empty());
}

bool ChecksumJob::digestPass(Vp_Phase* top, Vp_Phase::Enum nestedId, bool verifying,
                             JobOutcome& outcome) {
  const std::vector<Vp_Phase*> nested = addFilePhases(top, nestedId);
  std::uintmax_t totalBytes = 0;
  for (const FileEntry& file : files_) totalBytes += file.bytes;
  if (!verifying) results_.assign(files_.size(), FileResult());
  std::vector<bool> failedBefore(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i) failedBefore[i] = !results_[i].failure.empty();

  const int shift = unitShiftFor(totalBytes);
  RunningPhase phase(progress_, top, bytesInUnits(totalBytes, shift), shift);
  PassProgress pass(settings_.maxMibPerSecond);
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
    if (!files_.empty()) info.currentPath = relativeOf(pass.lastStarted.load());
    phase.update(bytesInUnits(pass.countedBytes.load(), shift), info);
  };
  const bool done = runOnWorkers(
      files_.size(), settings_.jobs,
      [&](std::size_t index, FileHasher& hasher, DirectoryCache& directories) {
        return digestFile(index, hasher, directories, nested[index], verifying, pass);
      },
      publish);

  // Failures found before an interrupt are as true as any other.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (failedBefore[i] || results_[i].failure.empty()) continue;
    outcome.failures.push_back({relativeOf(i), results_[i].failure});
    ++outcome.errors;
  }
  if (!done) return false;
  info.errors = outcome.errors;
  phase.finish(bytesInUnits(totalBytes, shift), info);
  return true;
}

bool ChecksumJob::writeManifest(JobOutcome& outcome) {
  RunningPhase phase(progress_, phases_.manifest, saturated(files_.size()));
  PhaseInfo info;
  info.currentPath = settings_.manifest.string();
  info.errors = outcome.errors;
  ManifestDocument manifest;
  std::uintmax_t bytes = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const FileResult& result = results_[i];
    if (result.failure.empty())
      manifest.addFile(relativeOf(i), result.bytes, result.hex, result.verified);
    bytes += result.bytes;
    info.filesDone = saturated(i + 1);
    info.mibDone = mebibytes(bytes);
    if ((i + 1) % kScanEntriesPerUpdate == 0) phase.update(info.filesDone, info);
    if (interruptRequested()) return false;
  }

  const Replacement written = replaceFile(
      settings_.manifest, manifest.render(settings_.root, verifyMethod(settings_), outcome));
  outcome.manifestWritten = written.replaced;
  outcome.manifestError = written.error;
  if (!written.error.empty()) {
    outcome.failures.push_back({settings_.manifest.string(), written.error});
    info.errors = ++outcome.errors;
  }
  phase.finish(info.filesDone, info);
  return true;
}

}  // namespace demo
