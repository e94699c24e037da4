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

#include "job/demo_phases.h"
#include "vorpa.h"
#include "vorpa/job.h"
#include "vorpa/snapshot/described.h"

#include "case_name.h"
#include "deep_tree.h"
#include "file_size_limit.h"
#include "temp_tree.h"

namespace demo {
namespace {

using vorpa::snapshot::DescribedPhase;
using vorpa::snapshot::DescribedSnapshot;

// A job on a registry of its own.
vorpa::JobOptions ownRegistry(Vp_ProgressCallbacks& registry) {
  vorpa::JobOptions options;
  options.registry = &registry;
  return options;
}

// Runs a job over root on `jobs` threads and gives the manifest's text;
// report, if given, gets the job's outcome as the job declared it.
std::string manifestOf(const std::filesystem::path& root, const std::filesystem::path& manifest,
                       int jobs, JobOutcome& outcome,
                       vorpa::snapshot::JobReport* report = nullptr) {
  Vp_ProgressCallbacks registry;
  vorpa::Job job(ownRegistry(registry));
  JobSettings settings;
  settings.root = root;
  settings.manifest = manifest;
  settings.largeFileBytes = std::uintmax_t{1} << 20;
  settings.jobs = jobs;
  outcome = ChecksumJob(job, settings).run();
  if (report != nullptr) *report = job.report();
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
  vorpa::snapshot::JobReport report;
  const nlohmann::json manifest =
      nlohmann::json::parse(manifestOf(data_.root(), out_.root() / "m.json", 4, outcome, &report));
  EXPECT_EQ(report.outcome, vorpa::Outcome::kSucceeded);
  EXPECT_EQ(report.reason, "");
  EXPECT_EQ(outcome.errors, 0);
  EXPECT_TRUE(outcome.failures.empty());
  ASSERT_EQ(outcome.skipped.size(), 1U);
  EXPECT_EQ(outcome.skipped[0].path, "fifo");
  EXPECT_EQ(outcome.skipped[0].reason, "FIFO");
  EXPECT_EQ(manifest["skipped"], nlohmann::json::parse(R"([{"path": "fifo", "kind": "FIFO"}])"));
}

TEST_F(ChecksumJobTest, NamesAScanErrorInTheOutcomeAndTheManifest) {
  JobOutcome outcome;
  vorpa::snapshot::JobReport report;
  const nlohmann::json manifest = nlohmann::json::parse(
      manifestOf(data_.root() / "no-such-dir", out_.root() / "m.json", 2, outcome, &report));
  EXPECT_EQ(report.outcome, vorpa::Outcome::kFailed);
  EXPECT_EQ(report.reason, "1 entry failed");
  EXPECT_EQ(outcome.errors, 1);
  ASSERT_EQ(outcome.failures.size(), 1U);
  EXPECT_EQ(outcome.failures[0].reason, "No such file or directory");
  EXPECT_EQ(manifest["failures"][0]["reason"], "No such file or directory");
}

TEST_F(ChecksumJobTest, AManifestThatCannotBeWrittenFailsAndLeavesTheOldOneWhole) {
  const std::filesystem::path manifest = out_.write("m.json", "the good manifest\n");
  JobOutcome outcome;
  vorpa::snapshot::JobReport report;
  std::string text;
  {
    const FileSizeLimit limit(4096);  // the new manifest is some 30 KB
    text = manifestOf(data_.root(), manifest, 2, outcome, &report);
  }
  EXPECT_EQ(report.outcome, vorpa::Outcome::kFailed);
  EXPECT_EQ(report.reason, "manifest not written");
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
// tree or watch the job's feed while it runs.
class SlowJob {
 public:
  SlowJob(const TempTree& data, double maxMibPerSecond)
      : SlowJob(data, slowSettings(maxMibPerSecond)) {}
  // The job of settings, whose root and manifest are set here.
  SlowJob(const TempTree& data, JobSettings settings)
      : settings_(std::move(settings)), feed_(job_.feed()) {
    settings_.root = data.root();
    settings_.manifest = out_.root() / "m.json";
    thread_ = std::thread([this] { outcome_ = ChecksumJob(job_, settings_).run(); });
  }
  ~SlowJob() {
    if (thread_.joinable()) finish();
  }
  SlowJob(const SlowJob&) = delete;
  SlowJob& operator=(const SlowJob&) = delete;

  // The job as its views see it now.
  DescribedSnapshot seen() const {
    return vorpa::snapshot::describeSnapshot(feed_.source(), feed_.describer);
  }
  // Returns once the scan has finished.
  void waitForTheScan() {
    for (;;) {
      const DescribedSnapshot now = seen();
      const DescribedPhase* scan = named(now, kScanPhase);
      if (scan != nullptr && scan->description.state == "finished") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Waits for the job to end and gives its outcome.
  const JobOutcome& finish() {
    thread_.join();
    return outcome_;
  }
  nlohmann::json manifest() const {
    std::ifstream in(settings_.manifest);
    return nlohmann::json::parse(in);
  }

  // The first phase of the given name in seen, or null.
  static const DescribedPhase* named(const DescribedSnapshot& seen, const char* name) {
    for (const DescribedPhase& phase : seen.phases) {
      if (phase.description.name == name) return &phase;
    }
    return nullptr;
  }
  // Whether phase is there and in state.
  static bool in(const DescribedPhase* phase, const char* state) {
    return phase != nullptr && phase->description.state == state;
  }
  // A field of phase, -1 for none.
  static double field(const DescribedPhase* phase, const char* key) {
    if (phase == nullptr) return -1;
    for (const vorpa::snapshot::Field& found : phase->description.fields) {
      if (found.key == key) return found.value;
    }
    return -1;
  }

 private:
  const TempTree out_;
  Vp_ProgressCallbacks registry_;
  vorpa::Job job_{ownRegistry(registry_)};
  JobSettings settings_;
  vorpa::snapshot::Feed feed_;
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

// A large file read slowly: its bar moves with its first chunks, well
// before a megabyte is read, with its file named from the start.
TEST(ChecksumJobPace, ASlowlyReadFilesBarMovesWithinItsFirstMegabyte) {
  const TempTree data;
  data.write("big.bin", std::string(6 << 20, 'b'));
  SlowJob job(data, 4.0);
  double smallestStep = -1;
  std::string path;
  for (bool ended = false; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    const DescribedSnapshot seen = job.seen();
    const DescribedPhase* file = SlowJob::named(seen, kHashFilePhase);
    if (SlowJob::in(file, "running") && smallestStep < 0) {
      const auto& counts =
          seen.snapshot.phases[static_cast<std::size_t>(file - seen.phases.data())];
      if (counts.processed > 0) {
        smallestStep = *vorpa::snapshot::inUnits(counts.processed, file->description.unit);
        path = file->description.currentText;
      }
    }
    ended = SlowJob::in(SlowJob::named(seen, kHashPhase), "finished");
  }
  job.finish();
  ASSERT_GT(smallestStep, 0) << "the file's bar never moved while it ran";
  EXPECT_LT(smallestStep, 1 << 20) << "first seen at " << smallestStep << " bytes";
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
    const DescribedSnapshot seen = job.seen();
    int running = 0;
    for (const DescribedPhase& phase : seen.phases) {
      if (phase.description.name == kHashFilePhase && SlowJob::in(&phase, "running")) ++running;
    }
    most = std::max(most, running);
    ended = SlowJob::in(SlowJob::named(seen, kHashPhase), "finished");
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

// A file rewritten at its size between hash and verify: verify reads it
// again, fails it, and says so while it goes on with the slow file after it.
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
    const DescribedSnapshot seen = job.seen();
    const DescribedPhase* hash = SlowJob::named(seen, kHashPhase);
    const DescribedPhase* verify = SlowJob::named(seen, kVerifyPhase);
    if (!rewritten && SlowJob::field(hash, kFilesField) >= 1) {
      std::ofstream(changes, std::ios::binary | std::ios::trunc) << "other content";
      rewritten = true;
    }
    if (SlowJob::in(verify, "running") && SlowJob::field(verify, kFilesField) == 1) {
      errorsWhileRunning = static_cast<int>(SlowJob::field(verify, kErrorsField));
    }
    ended = SlowJob::in(verify, "finished");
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
