/*
 * Runs a checksum job over a directory tree and publishes its progress through a chain of phases.
 * run() links the four top-level phases, then scan() fills files_, digestPass() runs twice over
 * that list, first to store digests_ and then to read the files again and compare, and
 * writeManifest() saves the result as JSON. files_, digests_ and verified_ share one index, so the
 * steps have to run in this order. A step that returns false ends the job, and run() then marks
 * the running phases aborted.
 */
#include "checksum_job.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "abort_flag.h"
#include "phase_plan.h"
#include "running_phase.h"
#include "sha256_file.h"

namespace demo {
namespace {

constexpr double kMebibyte = 1024.0 * 1024.0;

// Clamps to INT_MAX, since a plain cast of a larger count could turn negative: 3000000000 becomes
// 2147483647.
int saturated(std::uintmax_t value) {
  return static_cast<int>(std::min<std::uintmax_t>(value, INT_MAX));
}

// Hashing phases count in KiB, so that trees of a few TiB still fit an int.
std::uintmax_t kibibytes(std::uintmax_t bytes) { return (bytes + 1023) / 1024; }

// Sleeps as needed to keep reads at or under a rate; 0 means no limit.
class Pace {
 public:
  explicit Pace(double maxMibPerSecond)
      : maxMibPerSecond_(maxMibPerSecond), start_(std::chrono::steady_clock::now()) {}
  void wait(std::uintmax_t bytesSoFar) const {
    if (maxMibPerSecond_ <= 0.0) return;
    // The due time counts from start_, not from the last call, so a slow stretch is made up for
    // later: at 50 MiB/s, 100 MiB are due 2 s after the start, and if that moment has passed the
    // sleep returns at once.
    const std::chrono::duration<double> due(static_cast<double>(bytesSoFar) / kMebibyte /
                                            maxMibPerSecond_);
    std::this_thread::sleep_until(
        start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
  }

 private:
  double maxMibPerSecond_;
  std::chrono::steady_clock::time_point start_;
};

// Links phases in order after `after` (or as the chain's head if null) and
// counts each in the registry.  Caller holds the lock.
void linkAfter(Vp_ProgressCallbacks& registry, Vp_Phase* after,
               std::vector<std::unique_ptr<Vp_Phase>>& phases) {
  // Fetched before the loop overwrites the link to it. With after = hash, rest = verify and two
  // new phases a and b, the chain becomes hash, a, b, verify.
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

// The result runs parallel to files_, so digestPass() can look up a file's phase by index. The
// phases are set up without the lock, as the registry cannot reach them before linkAfter() puts
// them in the chain.
std::vector<Vp_Phase*> ChecksumJob::addFilePhases(Vp_Phase* parent, Vp_Phase::Enum id) {
  std::vector<Vp_Phase*> byFile(files_.size(), nullptr);
  std::vector<std::unique_ptr<Vp_Phase>> phases;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].bytes < settings_.largeFileBytes) continue;
    phases.push_back(std::make_unique<Vp_Phase>(id));
    phases.back()->setParentPhase(parent);
    phases.back()->setTotal(saturated(kibibytes(files_[i].bytes)));
    byFile[i] = phases.back().get();
  }
  progress_.locked([&](Vp_ProgressCallbacks& registry) { linkAfter(registry, parent, phases); });
  return byFile;
}

JobOutcome ChecksumJob::run() {
  buildChain();
  JobOutcome outcome;
  const bool done = scan(outcome.errors) &&
                    digestPass(phases_.hash, kHashFileId, false, outcome.errors) &&
                    digestPass(phases_.verify, kVerifyFileId, true, outcome.errors) &&
                    writeManifest(outcome.errors);
  if (!done) {
    abortRunningPhases(progress_);
    outcome.aborted = true;
  }
  return outcome;
}

bool ChecksumJob::scan(int& errors) {
  RunningPhase phase(progress_, phases_.scan, -1);
  PhaseInfo info;
  std::uintmax_t bytes = 0;
  const bool walked = walkFileTree(
      settings_.root,
      [&](const FileEntry& file) {
        // A manifest inside the tree is rewritten at the end of the job, so a digest of it would
        // no longer match; true keeps the walk going.
        if (file.path == settings_.manifest) return true;
        files_.push_back(file);
        bytes += file.bytes;
        info.filesDone = saturated(files_.size());
        info.mibDone = static_cast<double>(bytes) / kMebibyte;
        info.currentPath = file.relative;
        phase.update(info.filesDone, info);
        return !interruptRequested();
      },
      [&](const std::filesystem::path& /*unreadable*/) {
        info.errors = ++errors;
        return !interruptRequested();
      });
  if (!walked) return false;
  phase.setTotal(info.filesDone);
  phase.finish(info.filesDone, info);
  return true;
}

bool ChecksumJob::digestPass(Vp_Phase* top, Vp_Phase::Enum nestedId, bool verifying, int& errors) {
  const std::vector<Vp_Phase*> nested = addFilePhases(top, nestedId);
  std::uintmax_t totalKib = 0;
  for (const FileEntry& file : files_) totalKib += kibibytes(file.bytes);
  // Only the hash pass resets the digests, because the verify pass compares against them.
  if (!verifying) digests_.assign(files_.size(), std::string());
  verified_.assign(files_.size(), false);

  RunningPhase phase(progress_, top, saturated(totalKib));
  const Pace pace(settings_.maxMibPerSecond);
  PhaseInfo info;
  std::uintmax_t doneKib = 0;
  std::uintmax_t doneBytes = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const FileEntry& file = files_[i];
    // Rounded up per file, just as in totalKib, so the sum ends exactly at the total: a file of 1
    // byte counts as 1 KiB in both.
    const std::uintmax_t fileKib = kibibytes(file.bytes);
    info.currentPath = file.relative;
    std::unique_ptr<RunningPhase> filePhase;
    PhaseInfo fileInfo;
    fileInfo.currentPath = file.relative;
    if (nested[i] != nullptr) {
      filePhase = std::make_unique<RunningPhase>(progress_, nested[i], saturated(fileKib));
    }

    const FileDigest digest = sha256File(file.path, [&](std::size_t bytesSoFar) {
      // Wait first, so that the rates published below include the wait.
      pace.wait(doneBytes + bytesSoFar);
      // Rounded down and capped at the file's scanned size, so a file that grew since the scan
      // cannot push the phase past its total. For 5000 bytes it reaches 4 of 5 KiB here, and the
      // last one is added when the file is done.
      const std::uintmax_t fileDoneKib = std::min<std::uintmax_t>(bytesSoFar / 1024, fileKib);
      info.mibDone = static_cast<double>(doneBytes + bytesSoFar) / kMebibyte;
      phase.update(saturated(doneKib + fileDoneKib), info);
      if (filePhase) {
        fileInfo.mibDone = static_cast<double>(bytesSoFar) / kMebibyte;
        filePhase->update(saturated(fileDoneKib), fileInfo);
      }
      return !interruptRequested();
    });
    if (digest.outcome == HashOutcome::kStopped) return false;

    // In the verify pass an empty stored digest counts as a mismatch, even if the new one is empty
    // too.
    const bool good = digest.outcome == HashOutcome::kDone &&
                      (!verifying || (!digests_[i].empty() && digest.hex == digests_[i]));
    if (!verifying) digests_[i] = digest.hex;
    verified_[i] = verifying && good;
    if (!good) {
      info.errors = ++errors;
      fileInfo.errors = 1;
    }
    fileInfo.filesDone = 1;
    fileInfo.mibDone = static_cast<double>(file.bytes) / kMebibyte;
    if (filePhase) filePhase->finish(saturated(fileKib), fileInfo);

    // Adds the scanned size whether or not the digest was good, which keeps a failed file from
    // leaving the phase short of its total.
    doneKib += fileKib;
    doneBytes += file.bytes;
    info.filesDone = saturated(i + 1);
    info.mibDone = static_cast<double>(doneBytes) / kMebibyte;
    phase.update(saturated(doneKib), info);
    if (interruptRequested()) return false;
  }
  phase.finish(saturated(doneKib), info);
  return true;
}

bool ChecksumJob::writeManifest(int& errors) {
  RunningPhase phase(progress_, phases_.manifest, saturated(files_.size()));
  PhaseInfo info;
  info.currentPath = settings_.manifest.string();
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  std::uintmax_t bytes = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    entries.push_back({{"path", files_[i].relative},
                       {"bytes", files_[i].bytes},
                       {"sha256", digests_[i]},
                       {"verified", static_cast<bool>(verified_[i])}});
    bytes += files_[i].bytes;
    info.filesDone = saturated(i + 1);
    info.mibDone = static_cast<double>(bytes) / kMebibyte;
    phase.update(info.filesDone, info);
    if (interruptRequested()) return false;
  }

  const nlohmann::ordered_json manifest = {
      {"root", settings_.root.string()}, {"algorithm", "sha256"}, {"files", std::move(entries)}};
  std::ofstream out(settings_.manifest);
  // Paths are raw bytes and may not be valid UTF-8; with the default handler dump() would throw on
  // them, while replace writes U+FFFD instead.
  out << manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  // flush() brings out a failed open as well as a failed write. Either one counts as an error, but
  // the job is not aborted.
  if (!out.flush()) info.errors = ++errors;
  phase.finish(info.filesDone, info);
  return true;
}

}  // namespace demo
