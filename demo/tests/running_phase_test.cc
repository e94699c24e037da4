// SPDX-License-Identifier: MIT
#include "job/running_phase.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "report/job_view.h"

namespace demo {
namespace {

// A chain of one phase per id in the registry, freed at the end.
class RunningPhaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    progress_.locked([](Vp_ProgressCallbacks& registry) { registry.clearCallbacksMemory(); });
  }

  Vp_Phase* addPhase(Vp_Phase::Enum id) {
    auto* phase = new Vp_Phase(id);  // the chain owns it
    progress_.locked([&](Vp_ProgressCallbacks& registry) {
      if (last_ == nullptr) {
        registry.setStartingPhase(phase);
      } else {
        last_->setNext(phase);
      }
      registry.setLastPhase(phase);
      registry.setNumPhases();
    });
    last_ = phase;
    return phase;
  }

  // What the reporting side decodes from the phase's lists.
  PhaseInfo published(const Vp_Phase* phase) {
    const int position = progress_.locked([phase](Vp_ProgressCallbacks& registry) {
      int at = 0;
      for (Vp_Phase* p = registry.getStartingPhase(); p != phase; p = p->getNext()) ++at;
      return at;
    });
    const JobView job = readJob(progress_);
    const PhaseRow* row = job.at(position);
    EXPECT_NE(row, nullptr);
    if (row == nullptr) return {};
    EXPECT_TRUE(row->decoded.hasInfo);
    return row->decoded.info;
  }

  SerialProgress progress_{Vp_ProgressCallbacks::Instance};
  Vp_Phase* last_ = nullptr;
};

// A file's phase names its file from the start, so that a view tells it
// from its siblings before its first report.
TEST_F(RunningPhaseTest, PublishesItsUnitAndFileWhenItStarts) {
  Vp_Phase* file = addPhase(kHashFileId);
  RunningPhase hashing(progress_, file, 12, 20, "dir/large-01.bin");
  const PhaseInfo info = published(file);
  EXPECT_EQ(info.currentPath, "dir/large-01.bin");
  EXPECT_EQ(info.unitShift, 20);
  EXPECT_EQ(info.filesDone, 0);
}

TEST_F(RunningPhaseTest, RatesAreInTheUnitOfEachPhase) {
  Vp_Phase* scan = addPhase(kScanId);
  Vp_Phase* hash = addPhase(kHashId);
  Vp_Phase* manifest = addPhase(kManifestId);
  RunningPhase scanning(progress_, scan, -1);
  RunningPhase hashing(progress_, hash, 100, 20);
  RunningPhase writing(progress_, manifest, 10);
  EXPECT_EQ(published(hash).unitShift, 20);  // before the first update
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  PhaseInfo files;
  files.filesDone = 50;  // and no bytes: the scan's rate counts files
  scanning.update(50, files);
  PhaseInfo bytes;
  bytes.mibDone = 8.0;  // and no files: the hash's rate counts MiB
  hashing.update(8, bytes);
  PhaseInfo both;
  both.filesDone = 10;
  both.mibDone = 8.0;
  writing.finish(10, both);

  const double scanRate = published(scan).rate;
  const double hashRate = published(hash).rate;
  EXPECT_GT(scanRate, 0.0);
  EXPECT_LE(scanRate, 50.0 / 0.02);
  EXPECT_GT(hashRate, 0.0);
  EXPECT_LE(hashRate, 8.0 / 0.02);
  EXPECT_EQ(published(manifest).rate, 0.0);
}

TEST_F(RunningPhaseTest, StoresTheTailOfALongPath) {
  Vp_Phase* hash = addPhase(kHashId);
  RunningPhase hashing(progress_, hash, 1);
  PhaseInfo info;
  info.currentPath = std::string(200, 'd') + "/" + std::string(100, 'e') + "/name.bin";
  hashing.update(0, info);
  const std::string stored = published(hash).currentPath;
  EXPECT_EQ(stored.size(), 255U);
  EXPECT_EQ(stored.substr(0, 3), "\xE2\x80\xA6");
  EXPECT_EQ(stored.substr(stored.size() - 9), "/name.bin");
}

// A handle that goes away unfinished (an interrupt unwinding the job) leaves
// its phase aborted with what it had published: files, errors, MiB, unit
// and the last file stay true; a finished phase stays finished.
TEST_F(RunningPhaseTest, AnUnfinishedPhaseIsAbortedWithItsLastInformation) {
  Vp_Phase* hash = addPhase(kHashId);
  Vp_Phase* file = addPhase(kHashFileId);
  Vp_Phase* done = addPhase(kVerifyFileId);
  {
    RunningPhase hashing(progress_, hash, 3145728, 10);
    RunningPhase reading(progress_, file, 4096, 20);
    RunningPhase finishing(progress_, done, 1);
    PhaseInfo info;
    info.filesDone = 7;
    info.errors = 2;
    info.unitShift = 10;
    info.mibDone = 4402.0;
    info.currentPath = "large-07.bin";
    hashing.update(4402 * 1024, info);
    finishing.finish(1, PhaseInfo());
  }
  const JobView job = readJob(progress_);
  ASSERT_EQ(job.phases.size(), 3U);
  const PhaseRow& hashRow = job.phases[0];
  EXPECT_EQ(hashRow.status, Vp_ProgressCallbacks::kStatusAborted);
  EXPECT_EQ(hashRow.processed, 4402 * 1024);
  ASSERT_TRUE(hashRow.decoded.hasInfo);
  EXPECT_EQ(hashRow.decoded.info.filesDone, 7);
  EXPECT_EQ(hashRow.decoded.info.errors, 2);
  EXPECT_EQ(hashRow.decoded.info.unitShift, 10);
  EXPECT_EQ(hashRow.decoded.info.currentPath, "large-07.bin");
  EXPECT_EQ(job.phases[1].status, Vp_ProgressCallbacks::kStatusAborted);
  EXPECT_EQ(job.phases[1].decoded.info.unitShift, 20);  // published at the start
  EXPECT_EQ(job.phases[2].status, kFinished);
}

}  // namespace
}  // namespace demo
