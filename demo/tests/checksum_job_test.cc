// SPDX-License-Identifier: MIT
#include "job/checksum_job.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "job/phase_plan.h"
#include "report/job_view.h"

#include "case_name.h"
#include "deep_tree.h"
#include "file_size_limit.h"
#include "temp_tree.h"

namespace demo {
namespace {

// Runs a job over root on `jobs` threads and gives the manifest's text.
std::string manifestOf(const std::filesystem::path& root, const std::filesystem::path& manifest,
                       int jobs, JobOutcome& outcome) {
  SerialProgress progress(Vp_ProgressCallbacks::Instance);
  JobSettings settings;
  settings.root = root;
  settings.manifest = manifest;
  settings.largeFileBytes = std::uintmax_t{1} << 20;
  settings.jobs = jobs;
  outcome = ChecksumJob(progress, settings).run();
  progress.locked([](Vp_ProgressCallbacks& registry) { registry.clearCallbacksMemory(); });
  std::ifstream in(manifest);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ChecksumJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 200; ++i) {
      const std::string name = "dir-" + std::to_string(i % 7) + "/file-" + std::to_string(i);
      data_.write(name, std::string(static_cast<std::size_t>(i * 97), static_cast<char>(i)));
    }
    for (std::size_t i = 0; i < 5; ++i) {
      data_.write("large-" + std::to_string(i), std::string((2 + i) << 20, 'L'));
    }
    data_.write("bad-\xFF-name", "bytes");
    ASSERT_EQ(::mkfifo((data_.root() / "fifo").c_str(), 0600), 0);
  }

  TempTree data_;
  TempTree out_;
};

TEST_F(ChecksumJobTest, ManifestIsTheSameWhateverTheNumberOfJobs) {
  JobOutcome one;
  JobOutcome eight;
  const std::string serial = manifestOf(data_.root(), out_.root() / "1.json", 1, one);
  const std::string parallel = manifestOf(data_.root(), out_.root() / "8.json", 8, eight);
  EXPECT_FALSE(one.aborted);
  EXPECT_FALSE(eight.aborted);
  EXPECT_EQ(serial, parallel);

  const nlohmann::json manifest = nlohmann::json::parse(serial);
  EXPECT_EQ(manifest["files"].size(), 206U);
  for (const nlohmann::json& file : manifest["files"]) EXPECT_TRUE(file["verified"].get<bool>());
  EXPECT_EQ(manifest["files"][0]["path"], "bad-\xEF\xBF\xBD-name");
  EXPECT_EQ(manifest["files"][0]["path_base64"], "YmFkLf8tbmFtZQ==");
}

TEST_F(ChecksumJobTest, AccountsForTheEntriesItDoesNotHash) {
  JobOutcome outcome;
  const nlohmann::json manifest =
      nlohmann::json::parse(manifestOf(data_.root(), out_.root() / "m.json", 4, outcome));
  EXPECT_EQ(outcome.errors, 0);
  EXPECT_TRUE(outcome.failures.empty());
  ASSERT_EQ(outcome.skipped.size(), 1U);
  EXPECT_EQ(outcome.skipped[0].path, "fifo");
  EXPECT_EQ(outcome.skipped[0].reason, "FIFO");
  EXPECT_EQ(manifest["skipped"], nlohmann::json::parse(R"([{"path": "fifo", "kind": "FIFO"}])"));
}

TEST_F(ChecksumJobTest, NamesAScanErrorInTheOutcomeAndTheManifest) {
  JobOutcome outcome;
  const nlohmann::json manifest = nlohmann::json::parse(
      manifestOf(data_.root() / "no-such-dir", out_.root() / "m.json", 2, outcome));
  EXPECT_EQ(outcome.errors, 1);
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].reason, "No such file or directory");
  EXPECT_EQ(manifest["failures"][0]["reason"], "No such file or directory");
}

TEST_F(ChecksumJobTest, AManifestThatCannotBeWrittenFailsAndLeavesTheOldOneWhole) {
  const std::filesystem::path manifest = out_.write("m.json", "the good manifest\n");
  JobOutcome outcome;
  std::string text;
  {
    const FileSizeLimit limit(4096);  // the new manifest is some 30 KB
    text = manifestOf(data_.root(), manifest, 2, outcome);
  }
  EXPECT_EQ(text, "the good manifest\n");
  EXPECT_FALSE(outcome.manifestWritten);
  EXPECT_EQ(outcome.manifestError, "File too large");
  EXPECT_EQ(outcome.errors, 1);
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].reason, "File too large");
}

TEST_F(ChecksumJobTest, AManifestInsideTheTreeIsNotListed) {
  const std::filesystem::path manifest = data_.write("dir-3/manifest.json", "a stale manifest");
  JobOutcome outcome;
  const nlohmann::json written =
      nlohmann::json::parse(manifestOf(data_.root(), manifest, 2, outcome));
  EXPECT_TRUE(outcome.manifestWritten);
  EXPECT_TRUE(outcome.manifestInTree);
  EXPECT_EQ(outcome.errors, 0);
  EXPECT_EQ(written["files"].size(), 206U);
  for (const nlohmann::json& file : written["files"])
    EXPECT_NE(file["path"], "dir-3/manifest.json");
}

// A manifest left in the tree by an earlier run is not hashed, even when
// the settings reach it through a link.
TEST_F(ChecksumJobTest, LeavesOutTheManifestHoweverItsPathIsSpelled) {
  data_.write("manifest.json", "{}\n");
  std::filesystem::create_directory_symlink(data_.root(), out_.root() / "link");
  JobOutcome outcome;
  const nlohmann::json manifest = nlohmann::json::parse(
      manifestOf(data_.root(), out_.root() / "link" / "manifest.json", 2, outcome));
  EXPECT_EQ(outcome.errors, 0);
  EXPECT_EQ(manifest["files"].size(), 206U);
  for (const nlohmann::json& file : manifest["files"]) EXPECT_NE(file["path"], "manifest.json");
}

std::string sha256Hex(const std::string& content) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(content.data(), content.size(), value, &size, EVP_sha256(), nullptr), 1);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kDigits[value[i] >> 4]);
    hex.push_back(kDigits[value[i] & 0xf]);
  }
  return hex;
}

// Paths longer than PATH_MAX, on several threads with few descriptors:
// each file is hashed and verified through its directory.
TEST(ChecksumJobDeepTree, HashesEveryFileOfATreeDeeperThanAPathCanName) {
  constexpr int kLevels = 3000;
  const TempTree data;
  const TempTree out;
  const DeepTree deep(data.root(), kLevels);
  ASSERT_TRUE(deep.complete());
  JobOutcome outcome;
  std::string text;
  {
    const FewDescriptors few(64);
    ASSERT_TRUE(few.lowered());
    text = manifestOf(data.root(), out.root() / "m.json", 4, outcome);
  }
  EXPECT_FALSE(outcome.aborted);
  EXPECT_EQ(outcome.errors, 0);
  EXPECT_TRUE(outcome.failures.empty()) << outcome.failures[0].reason;
  const nlohmann::json manifest = nlohmann::json::parse(text);
  ASSERT_EQ(manifest["files"].size(), static_cast<std::size_t>(kLevels));
  for (int i = 0; i < kLevels; ++i) {
    const int level = kLevels - 1 - i;  // the deepest first: "d" sorts before "f"
    const nlohmann::json& file = manifest["files"][static_cast<std::size_t>(i)];
    ASSERT_EQ(file["path"], DeepTree::fileAt(level));
    ASSERT_EQ(file["sha256"], sha256Hex(DeepTree::content(level))) << level;
    ASSERT_TRUE(file["verified"].get<bool>()) << level;
  }
}

// Settings for a job on `jobs` workers held to a low rate.
JobSettings slowSettings(double maxMibPerSecond, int jobs = 1) {
  JobSettings settings;
  settings.maxMibPerSecond = maxMibPerSecond;
  settings.jobs = jobs;
  return settings;
}

// A job over data's tree, held to a low rate (on one worker unless told
// otherwise) and run on a thread of its own, so that a test can change the
// tree or watch the registry while it runs.
class SlowJob {
 public:
  SlowJob(const TempTree& data, double maxMibPerSecond)
      : SlowJob(data, slowSettings(maxMibPerSecond)) {}
  // The job of settings, whose root and manifest are set here.
  SlowJob(const TempTree& data, JobSettings settings) : settings_(std::move(settings)) {
    settings_.root = data.root();
    settings_.manifest = out_.root() / "m.json";
    thread_ = std::thread([this] { outcome_ = ChecksumJob(progress_, settings_).run(); });
  }
  ~SlowJob() {
    if (thread_.joinable()) finish();
  }
  SlowJob(const SlowJob&) = delete;
  SlowJob& operator=(const SlowJob&) = delete;

  SerialProgress& progress() { return progress_; }
  // Returns once the chain's first phase, the scan, has finished.
  void waitForTheScan() {
    while (!progress_.locked([](Vp_ProgressCallbacks& registry) {
      const Vp_Phase* scan = registry.getStartingPhase();
      return scan != nullptr && scan->getPhaseStatus() == kFinished;
    })) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Waits for the job to end, frees its chain and gives its outcome.
  const JobOutcome& finish() {
    thread_.join();
    progress_.locked([](Vp_ProgressCallbacks& registry) { registry.clearCallbacksMemory(); });
    return outcome_;
  }
  nlohmann::json manifest() const {
    std::ifstream in(settings_.manifest);
    return nlohmann::json::parse(in);
  }

 private:
  const TempTree out_;
  SerialProgress progress_{Vp_ProgressCallbacks::Instance};
  JobSettings settings_;
  JobOutcome outcome_;
  std::thread thread_;
};

// Files that change between the scan and their read: the rate limit holds
// the hash phase on the first file long enough to change the others.
TEST(ChecksumJobChanges, RecordsWhatItReadAndFailsAFileOnce) {
  const TempTree data;
  data.write("a-slow", std::string(1 << 20, 'a'));
  const std::filesystem::path grows = data.write("m-grows", std::string(1000, 'm'));
  const std::filesystem::path becomesFifo = data.write("z-becomes-fifo", "z");

  SlowJob job(data, 2.0);
  job.waitForTheScan();
  std::ofstream(grows, std::ios::binary | std::ios::app) << std::string(300 << 10, 'M');
  std::filesystem::remove(becomesFifo);
  ASSERT_EQ(::mkfifo(becomesFifo.c_str(), 0600), 0);
  const JobOutcome& outcome = job.finish();

  EXPECT_EQ(outcome.errors, 1);  // in hash, not again in verify
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].path, "z-becomes-fifo");
  EXPECT_EQ(outcome.failures[0].reason, "became a FIFO after the scan");
  const nlohmann::json manifest = job.manifest();
  ASSERT_EQ(manifest["files"].size(), 2U);
  EXPECT_EQ(manifest["files"][1]["path"], "m-grows");
  EXPECT_EQ(manifest["files"][1]["bytes"], 1000 + (300 << 10));
  EXPECT_TRUE(manifest["files"][1]["verified"].get<bool>());
  EXPECT_EQ(manifest["failures"][0]["path"], "z-becomes-fifo");
}

// The published information of the first phase with this id.
const PhaseRow* phaseWithId(const JobView& view, int id) {
  for (const PhaseRow& row : view.phases) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// A file rewritten at its size between hash and verify: verify reads it
// again, fails it, and says so while it goes on with the slow file after it.
// A large file read slowly: its bar moves well before the bytes between
// two updates (4 MiB) are read, with its file named from the start.
TEST(ChecksumJobPace, ASlowlyReadFilesBarMovesWithinItsFirstUpdateOfBytes) {
  const TempTree data;
  data.write("big.bin", std::string(6 << 20, 'b'));
  SlowJob job(data, 4.0);
  int smallestStep = -1;
  std::string path;
  for (bool ended = false; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    const JobView seen = readJob(job.progress());
    const PhaseRow* file = phaseWithId(seen, kHashFileId);
    if (file != nullptr && file->status == kRunning && file->processed > 0 && smallestStep < 0) {
      smallestStep = file->processed;  // in units of 1 << shift bytes
      path = file->decoded.info.currentPath;
    }
    const PhaseRow* hash = phaseWithId(seen, kHashId);
    ended = hash != nullptr && hash->status == kFinished;
  }
  job.finish();
  ASSERT_GT(smallestStep, 0) << "the file's bar never moved while it ran";
  EXPECT_LT(smallestStep, 4 << 10) << "first seen at " << smallestStep << " KiB";  // shift 10
  EXPECT_EQ(path, "big.bin");
}

// The most nested hash phases of one file seen running at the same time,
// read from the registry every few milliseconds until the hash phase
// finishes.  Gives -1 if it has not finished after a minute.
int mostFilesHashedAtOnce(SlowJob& job) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int most = 0;
  for (bool ended = false; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    if (std::chrono::steady_clock::now() > giveUp) return -1;
    const JobView seen = readJob(job.progress());
    int running = 0;
    for (const PhaseRow& row : seen.phases) {
      if (row.id == kHashFileId && row.status == kRunning) ++running;
    }
    most = std::max(most, running);
    const PhaseRow* hash = phaseWithId(seen, kHashId);
    ended = hash != nullptr && hash->status == kFinished;
  }
  return most;
}

struct WorkersCase {
  const char* name;
  int jobs;
  double maxMibPerSecond;
};

void PrintTo(const WorkersCase& c, std::ostream* out) { *out << c.name; }

class ChecksumJobWorkers : public ::testing::TestWithParam<WorkersCase> {};

// Four files of 1 MiB, each large enough for a phase of its own, on one
// worker or on four: `jobs` of their phases run at once, never more.  The
// rate is shared by the workers, so on four a file's reads wait their turn
// behind the three others' and the first file ends some three seconds
// into the pass: far longer than a thread takes to start, under valgrind
// on a loaded machine too.  A pool that ran fewer threads than asked, or
// more, is seen as the wrong number.
TEST_P(ChecksumJobWorkers, RunsAsManyFilesAtOnceAsItHasJobs) {
  const TempTree data;
  for (const char* name : {"a", "b", "c", "d"}) data.write(name, std::string(1 << 20, *name));
  JobSettings settings = slowSettings(GetParam().maxMibPerSecond, GetParam().jobs);
  settings.largeFileBytes = std::uintmax_t{512} << 10;
  settings.verifyByStamps = true;  // the hash pass is the one watched
  SlowJob job(data, settings);
  const int most = mostFilesHashedAtOnce(job);
  const JobOutcome& outcome = job.finish();
  EXPECT_FALSE(outcome.aborted);
  EXPECT_EQ(most, GetParam().jobs);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ChecksumJobWorkers,
                         ::testing::Values(WorkersCase{"One", 1, 2.0}, WorkersCase{"Four", 4, 1.0}),
                         CaseName());

TEST(ChecksumJobChanges, VerifyReadsAgainAndCountsAFailureAsItHappens) {
  const TempTree data;
  const std::filesystem::path changes = data.write("a-changes", "first content");
  data.write("b-slow", std::string(1 << 20, 'b'));

  // Each pass holds b-slow for a second: the rewrite must land between the
  // two reads of a-changes, and the error must be seen while verify reads
  // b-slow, however slowly a loaded or instrumented machine runs this loop.
  SlowJob job(data, 1.0);
  int errorsWhileRunning = -1;
  bool rewritten = false;
  for (bool ended = false; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    const JobView seen = readJob(job.progress());
    const PhaseRow* hash = phaseWithId(seen, kHashId);
    const PhaseRow* verify = phaseWithId(seen, kVerifyId);
    if (!rewritten && hash != nullptr && hash->decoded.info.filesDone >= 1) {
      std::ofstream(changes, std::ios::binary | std::ios::trunc) << "other content";
      rewritten = true;
    }
    if (verify != nullptr && verify->status == kRunning && verify->decoded.info.filesDone == 1) {
      errorsWhileRunning = verify->decoded.info.errors;
    }
    ended = verify != nullptr && verify->status == kFinished;
  }
  const JobOutcome& outcome = job.finish();

  ASSERT_TRUE(rewritten);
  EXPECT_EQ(errorsWhileRunning, 1);
  EXPECT_EQ(outcome.errors, 1);
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].path, "a-changes");
  EXPECT_EQ(outcome.failures[0].reason, "changed after hashing");
}

// A directory swapped for another of the same name between the scan and
// the read: its file is not read from the newcomer.
TEST(ChecksumJobChanges, FailsTheFilesOfADirectoryReplacedAfterTheScan) {
  const TempTree data;
  data.write("a-slow", std::string(1 << 20, 'a'));
  data.write("m-dir/file", "scanned");

  SlowJob job(data, 2.0);
  job.waitForTheScan();
  std::filesystem::rename(data.root() / "m-dir", data.root() / "m-dir-old");
  data.write("m-dir/file", "swapped in");
  const JobOutcome& outcome = job.finish();

  EXPECT_EQ(outcome.errors, 1);
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].path, "m-dir/file");
  EXPECT_EQ(outcome.failures[0].reason, "directory changed after the scan");
}

}  // namespace
}  // namespace demo
