// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "job/checksum_job.h"
#include "job/phase_plan.h"
#include "job/running_phase.h"
#include "report/job_view.h"
#include "report/summary.h"
#include "sample_job.h"
#include "vorpa/snapshot/text_bytes.h"

namespace demo {

using vorpa::snapshot::base64;
namespace {

using Json = nlohmann::json;

// A finished row as the reporting side reads it after publish(info).
PhaseRow publishedRow(int position, int parentPosition, int id, int total, const PhaseInfo& info) {
  // The total goes in twice because a finished row has processed all it set out to do. sampleRow
  // takes the id before the parent's position, the reverse of this function's own order; both are
  // plain integers, so a swap would still compile.
  return sampleRow(position, id, parentPosition, kFinished, total, total, &info);
}

// A phase never started: every count and value still the library's -1.
PhaseRow pendingRow(int position, int id) {
  // Only the position, id and status are assigned. Whatever else the row holds keeps its default,
  // which ValuesNeverSetAreNull relies on, so don't fill in further fields here.
  PhaseRow row;
  row.position = position;
  row.id = id;
  row.status = Vp_Phase::kStatusInitial;
  return row;
}

// A unique_ptr skips its deleter when it holds null, so fclose is never handed a null stream.
// Closing a tmpfile also deletes it, so the tests leave nothing on disk.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The summary's bytes exactly as printSummaryJson writes them.
std::string printed(const JobView& job, const JobOutcome& outcome) {
  const std::unique_ptr<std::FILE, CloseFile> file(std::tmpfile());
  printSummaryJson(job, outcome, file.get());
  // The stream is open for both writing and reading, and C requires a repositioning call between
  // the two; rewind also takes the reader back to the first byte.
  std::rewind(file.get());
  std::string text;
  // The character stays an int until it has been compared, so that a 0xFF byte in the output is
  // not taken for EOF.
  for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// The phases of the chain the demo builds, up to the manifest, which is
// still pending; hash has two nested phases.
class SummaryJsonTest : public testing::Test {
 protected:
  SummaryJsonTest() {
    PhaseInfo scanInfo;
    scanInfo.filesDone = 3;
    scanInfo.mibDone = 9.0;
    scanInfo.rate = 120.0;
    scanInfo.currentPath = "c.bin";
    // The copy brings along 3 files, 9 MiB and the path c.bin. The numbers fit together: 9 MiB is
    // the 9216 KiB passed as the total below, and 9 / 64 MiB/s is 0.140625 s. All of these are
    // exact in binary, so the tests can compare doubles with EXPECT_EQ.
    PhaseInfo hashInfo = scanInfo;
    hashInfo.unitShift = 10;
    hashInfo.rate = 64.0;
    hashInfo.seconds = 0.140625;
    PhaseInfo fileInfo;
    fileInfo.filesDone = 1;
    fileInfo.mibDone = 4.0;
    // The byte 0xFF occurs nowhere in valid UTF-8, so this name cannot be put into JSON unchanged.
    fileInfo.currentPath = "bad-\xff.bin";
    // Each row's position is also its index in the vector, and phase() depends on that. The two
    // nested rows give 1, the position of the hash row, as their parent; -1 marks a row without
    // one.
    job_.phases = {publishedRow(0, -1, kScanId, 3, scanInfo),
                   publishedRow(1, -1, kHashId, 9216, hashInfo),
                   publishedRow(2, 1, kHashFileId, 4096, fileInfo),
                   publishedRow(3, 1, kHashFileId, 4096, fileInfo), pendingRow(4, kManifestId)};
  }

  // Prints and parses afresh on each call, so a test can change outcome_ first and see the effect.
  // Malformed output makes parse throw, which fails the test.
  Json summary() { return Json::parse(printed(job_, outcome_)); }
  // Returns a copy, since the document it indexes is a temporary that is gone when the call ends.
  Json phase(int position) { return summary()["phases"][static_cast<std::size_t>(position)]; }

  JobView job_;
  JobOutcome outcome_;
};

// A narrow terminal loses columns, never the unit that gives the counts
// their meaning, and no line is wider than it.
TEST_F(SummaryJsonTest, NarrowTableKeepsTheUnitWithTheCounts) {
  ASSERT_EQ(setenv("COLUMNS", "40", 1), 0);
  const std::unique_ptr<std::FILE, CloseFile> file(std::tmpfile());
  printSummaryTable(job_, outcome_, file.get());
  // Unset before the checks, so that no later test in the process inherits the narrow width.
  unsetenv("COLUMNS");
  std::rewind(file.get());
  std::string table;
  for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
    table.push_back(static_cast<char>(c));
  }
  std::istringstream lines(table);
  bool sawHeader = false;
  for (std::string line; std::getline(lines, line);) {
    // The width check covers the table only; the closing lines start here.
    if (line.rfind("summary:", 0) == 0) break;
    // 39 is the 40 columns less one left free. size() counts bytes, which are never fewer than the
    // columns they fill, so this is no looser than a check on columns.
    EXPECT_LE(line.size(), 39U) << line;
    sawHeader = sawHeader || line.find("unit") != std::string::npos;
  }
  EXPECT_TRUE(sawHeader) << table;
  EXPECT_NE(table.find("KiB"), std::string::npos) << table;
}

TEST_F(SummaryJsonTest, NestedPhasesNameTheirParentsPosition) {
  const Json phases = summary()["phases"];
  ASSERT_EQ(phases.size(), 5U);
  // With position equal to the index, a reader can use parent_position directly as an index into
  // the array.
  for (std::size_t i = 0; i < phases.size(); ++i) EXPECT_EQ(phases[i]["position"], i);
  EXPECT_TRUE(phases[0]["parent_position"].is_null());
  EXPECT_TRUE(phases[1]["parent_position"].is_null());
  EXPECT_EQ(phases[2]["parent_position"], 1);
  EXPECT_EQ(phases[3]["parent_position"], 1);
  EXPECT_EQ(phases[2]["name"], "hash-file");
}

TEST_F(SummaryJsonTest, NamedInformationMatchesTheRawLists) {
  const Json hash = phase(1);
  EXPECT_EQ(hash["status_name"], "finished");
  EXPECT_EQ(hash["status"], kFinished);
  EXPECT_EQ(hash["unit"], "KiB");
  const Json& info = hash["info"];
  EXPECT_EQ(info["files"], 3);
  EXPECT_EQ(info["errors"], 0);
  EXPECT_EQ(info["unit_shift"], 10);
  EXPECT_EQ(info["mib"], 9.0);
  EXPECT_EQ(info["rate"], 64.0);
  EXPECT_EQ(info["rate_unit"], "MiB/s");
  EXPECT_EQ(info["current_path"], "c.bin");
  // The raw list carries the same figures as the named fields: the parent position -1, the total
  // and processed counts of 9216, then 3 files, 0 errors and shift 10. Braces whose elements are
  // all pairs led by a string become a JSON object, the plain numbers an array.
  EXPECT_EQ(hash["lists"]["ints"], (Json{{"count", 6}, {"values", {-1, 9216, 9216, 3, 0, 10}}}));
  EXPECT_EQ(hash["seconds"], 0.140625);
  EXPECT_EQ(hash["lists"]["doubles"], (Json{{"count", 3}, {"values", {9.0, 64.0, 0.140625}}}));
  EXPECT_EQ(phase(0)["info"]["rate_unit"], "files/s");
}

TEST_F(SummaryJsonTest, ValuesNeverSetAreNull) {
  const Json manifest = phase(4);
  EXPECT_EQ(manifest["status_name"], "pending");
  EXPECT_TRUE(manifest["total"].is_null());
  EXPECT_TRUE(manifest["processed"].is_null());
  EXPECT_TRUE(manifest["info"].is_null());
  EXPECT_TRUE(manifest["seconds"].is_null());
  // An unset list has a null count but still an empty array of values, so a reader can loop over
  // the values without testing for null.
  for (const char* list : {"ints", "doubles", "texts"}) {
    EXPECT_TRUE(manifest["lists"][list]["count"].is_null()) << list;
    EXPECT_EQ(manifest["lists"][list]["values"], Json::array()) << list;
  }
}

TEST_F(SummaryJsonTest, FailuresAndSkippedEntriesAreListed) {
  outcome_.errors = 1;
  outcome_.failures = {{"gone.bin", "became a FIFO after the scan"}};
  outcome_.skipped = {{"fifo", "FIFO"}, {"socket", "socket"}, {"other-fifo", "FIFO"}};
  const Json json = summary();
  EXPECT_EQ(json["errors"], 1);
  // Parsed from text because nested braces around a single object can be read as that object
  // rather than as an array of one.
  EXPECT_EQ(json["failures"],
            (Json::parse(R"([{"path": "gone.bin", "reason": "became a FIFO after the scan"}])")));
  EXPECT_EQ(json["skipped"]["count"], 3);
  // The kinds add up to the count, 2 + 1 = 3, while the entries stay in the order they were
  // skipped. Comparing a whole entry also rules out extra keys.
  EXPECT_EQ(json["skipped"]["by_kind"], (Json{{"FIFO", 2}, {"socket", 1}}));
  EXPECT_EQ(json["skipped"]["entries"][2], (Json{{"path", "other-fifo"}, {"kind", "FIFO"}}));
}

TEST_F(SummaryJsonTest, NamesKeepTheirExactBytesAndNeverReachATerminalRaw) {
  const std::string badName = "bad-\xff.bin";
  // An escape sequence, a C1 control and a newline, yet all valid UTF-8; unlike badName, it can be
  // carried exactly by JSON's own escapes.
  const std::string hostile = "\x1b]0;title\a\xc2\x9b\n";
  outcome_.failures = {{badName, "unreadable"}};
  outcome_.skipped = {{hostile, "FIFO"}};
  const std::string text = printed(job_, outcome_);
  for (const char byte : text) {
    // Plain char may be signed, in which case bytes from 0x80 up would compare as negative.
    const auto value = static_cast<unsigned char>(byte);
    ASSERT_TRUE(value == '\n' || (value >= 0x20 && value < 0x7f)) << "byte " << int{value};
  }

  const Json json = Json::parse(text);
  const Json& file = json["phases"][2];
  // The one invalid byte reads as U+FFFD, so different bad names could look alike here; the base64
  // field beside it keeps the real bytes.
  EXPECT_EQ(file["info"]["current_path"], "bad-\xEF\xBF\xBD.bin");
  EXPECT_EQ(file["info"]["current_path_base64"], base64(badName));
  EXPECT_EQ(file["lists"]["texts"]["values_base64"], Json::array({base64(badName)}));
  EXPECT_EQ(json["failures"][0]["path_base64"], base64(badName));
  EXPECT_EQ(json["skipped"]["entries"][0]["path"], hostile);
  // The base64 form appears only where the text lost something, so names that are valid UTF-8 go
  // without it.
  EXPECT_FALSE(json["skipped"]["entries"][0].contains("path_base64"));
  EXPECT_FALSE(json["phases"][1]["info"].contains("current_path_base64"));
}

// A phase's seconds are its own wall time, start to end by the job's clock,
// for one that finished and one that was aborted alike: what a benchmark
// takes as the phase's time.
TEST(SummaryJsonSecondsTest, ArePhasesOwnWallTime) {
  SerialProgress progress(Vp_ProgressCallbacks::Instance);
  auto* scan = new Vp_Phase(kScanId);  // the chain owns them
  auto* hash = new Vp_Phase(kHashId);
  progress.locked([&](Vp_ProgressCallbacks& registry) {
    registry.setStartingPhase(scan);
    scan->setNext(hash);
    registry.setLastPhase(hash);
    registry.setNumPhases();
  });
  constexpr std::chrono::milliseconds kRun{40};
  const auto start = std::chrono::steady_clock::now();
  {
    // Both phases live in this block. The first is finished explicitly; the second never is, so
    // leaving the block ends it as aborted.
    RunningPhase scanning(progress, scan, -1);
    std::this_thread::sleep_for(kRun);
    scanning.finish(0, PhaseInfo());
    RunningPhase hashing(progress, hash, 1);
    // The last update comes before the sleep, so a time taken only up to it would be near zero
    // instead of 40 ms.
    hashing.update(0, PhaseInfo());
    std::this_thread::sleep_for(kRun);
  }
  // Taken after the block has closed, so it includes the abort. The phases ran one after the
  // other, so their sum cannot exceed it, however slow the machine is.
  const double whole =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Json phases = Json::parse(printed(readJob(progress), JobOutcome()))["phases"];
  // Done once the summary has been read and before the assertions, because a failing ASSERT
  // returns early and would leave the phases registered for later tests. Don't use scan or hash
  // past this point.
  progress.locked([](Vp_ProgressCallbacks& registry) { registry.clearCallbacksMemory(); });

  ASSERT_EQ(phases.size(), 2U);
  EXPECT_EQ(phases[1]["status_name"], "aborted");
  const double scanSeconds = phases[0]["seconds"].get<double>();
  const double hashSeconds = phases[1]["seconds"].get<double>();
  EXPECT_GE(scanSeconds, 0.04);
  EXPECT_GE(hashSeconds, 0.04);  // to the abort, not to its last update
  EXPECT_LE(scanSeconds + hashSeconds, whole);
}

}  // namespace
}  // namespace demo
