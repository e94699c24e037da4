// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "job/demo_phases.h"
#include "job/job_outcome.h"
#include "report/summary.h"
#include "sample_job.h"
#include "vorpa/snapshot/text_bytes.h"

namespace demo {

using vorpa::snapshot::base64;
namespace {

using Json = nlohmann::json;

// Runs a small job once under a clock the test sets, prints its summary to a temporary file and
// checks the bytes read back, parsed as JSON or split into table lines. The fixture's constructor
// drives the phases through their states; a test may then fill in outcome_ before it calls
// summary() or phase(). Each of those calls describes the job again and prints anew, so changes to
// outcome_ must come first. Tests find phases by their position in the chain, which follows from
// the order in which the constructor makes them.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string readBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // c is an int so that a byte 0xff, read as 255, is not taken for EOF, which is negative.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// The summary's bytes exactly as printSummaryJson writes them.
std::string printed(const vorpa::snapshot::DescribedSnapshot& job, const JobOutcome& outcome) {
  // Closes the file when the function returns, after readBack has copied its bytes out.
  const std::unique_ptr<std::FILE, CloseFile> file(std::tmpfile());
  printSummaryJson(job, outcome, file.get());
  return readBack(file.get());
}

// The phases of the chain the demo builds, up to the manifest, which is
// still pending: scan 3 files in a quarter of a second; hash 9 MiB in
// 0.140625 s, with two nested phases of 4 MiB, the second of them aborted
// midway; in chain order scan 0, hash 1, manifest 2, hash-file 3 and 4.
class SummaryJsonTest : public testing::Test {
 protected:
  // The clock moves only through test_.at(), so each time is set before the call that is to happen
  // at it. The three planned phases come before any child, which is what puts the children at 3
  // and 4.
  SummaryJsonTest() {
    vorpa::Job& job = test_.job();
    scan_ = job.planned(kScanPhase, filesUnit());
    hash_ = job.planned(kHashPhase, vorpa::Unit::bytes());
    manifest_ = job.planned(kManifestPhase, filesUnit());
    scan_.start();
    scan_.setTotal(3);
    scan_.set(3);
    showFigures(scan_, 3, 0, kFoundBytesField, 9 * kMib);
    scan_.setText("c.bin");
    test_.at(0.25);
    scan_.finish();
    hash_.setTotal(9 * kMib);
    // The clock still reads 0.25 here, so hash starts at the instant scan finished.
    hash_.start();
    vorpa::Phase first = hash_.child(kHashFilePhase, vorpa::Unit::bytes(), 4 * kMib);
    first.setText("bad-\xff.bin");
    first.set(4 * kMib);
    showFigures(first, 1, 0, kReadBytesField, 4 * kMib);
    // Ends the first child after 0.0625 s. The second one starts at this same reading, 0.3125, and
    // is aborted at 0.375: 1 MiB in 0.0625 s, or 16 MiB/s.
    test_.at(0.25 + 0.0625);
    first.finish();
    vorpa::Phase second = hash_.child(kHashFilePhase, vorpa::Unit::bytes(), 4 * kMib);
    second.set(kMib);
    showFigures(second, 0, 0, kReadBytesField, kMib);
    test_.at(0.25 + 0.125);
    second.abort();
    // The parent's count is set on its own and is no sum of its children, which hold 4 + 1 = 5 MiB
    // against 9 here.
    hash_.set(9 * kMib);
    showFigures(hash_, 3, 0, kReadBytesField, 9 * kMib);
    hash_.setText("c.bin");
    test_.at(0.25 + 0.140625);
    hash_.finish();
  }

  // The parser throws on malformed JSON and on invalid UTF-8, so a raw name byte in the output
  // would fail the test here.
  Json summary() { return Json::parse(printed(test_.described(), outcome_)); }
  // Returns a copy, as the parsed summary is a temporary that is gone once the statement ends.
  Json phase(int position) { return summary()["phases"][static_cast<std::size_t>(position)]; }

  // Declared before the phase handles, so that they are destroyed before the job they came from.
  TestJob test_;
  vorpa::Phase scan_;
  vorpa::Phase hash_;
  vorpa::Phase manifest_;
  JobOutcome outcome_;
};

// A narrow terminal loses columns, never the unit that gives the counts
// their meaning, and no line is wider than it.
TEST_F(SummaryJsonTest, NarrowTableKeepsTheUnitWithTheCounts) {
  ASSERT_EQ(setenv("COLUMNS", "40", 1), 0);
  const std::unique_ptr<std::FILE, CloseFile> file(std::tmpfile());
  printSummaryTable(test_.described(), outcome_, file.get());
  unsetenv("COLUMNS");
  const std::string table = readBack(file.get());
  std::istringstream lines(table);
  bool sawHeader = false;
  for (std::string line; std::getline(lines, line);) {
    // Only the table itself is measured; the closing lines from "summary:" on are not held to this
    // width.
    if (line.rfind("summary:", 0) == 0) break;
    // 39 is one less than COLUMNS. size() counts bytes, so a three-byte ellipsis measures wider
    // here than it shows.
    EXPECT_LE(line.size(), 39U) << line;
    sawHeader = sawHeader || line.find("unit") != std::string::npos;
  }
  EXPECT_TRUE(sawHeader) << table;
  EXPECT_NE(table.find("9.0 MiB"), std::string::npos) << table;
}

TEST_F(SummaryJsonTest, NestedPhasesNameTheirParentsPosition) {
  const Json phases = summary()["phases"];
  ASSERT_EQ(phases.size(), 5U);
  for (std::size_t i = 0; i < phases.size(); ++i) EXPECT_EQ(phases[i]["position"], i);
  for (std::size_t i : {0U, 1U, 2U}) EXPECT_TRUE(phases[i]["parent_position"].is_null()) << i;
  EXPECT_EQ(phases[3]["parent_position"], 1);
  EXPECT_EQ(phases[4]["parent_position"], 1);
  EXPECT_EQ(phases[3]["name"], "hash-file");
}

// The demo's keys say what the job's description says: its fields by
// name, its unit, and its time and rate by the job's clock.
TEST_F(SummaryJsonTest, NamedInformationMatchesTheDescription) {
  const Json hash = phase(1);
  EXPECT_EQ(hash["status_name"], "finished");
  EXPECT_EQ(hash["status"], Vp_ProgressCallbacks::kStatus4);
  EXPECT_EQ(hash["unit"], "bytes");
  EXPECT_EQ(hash["total"], 9 * kMib);
  EXPECT_EQ(hash["processed"], 9 * kMib);
  // Where the system clock counts nanoseconds, a time near 1.8e9 s passes through a double of
  // about 1.8e18, whose steps are 256 ns; hence a tolerance instead of equality.
  EXPECT_NEAR(hash["seconds"].get<double>(), 0.140625, 1e-6);
  const Json& info = hash["info"];
  EXPECT_EQ(info["files"], 3);
  EXPECT_EQ(info["errors"], 0);
  // No shift, since the phase counts plain bytes: processed is 9437184 while mib gives the same
  // amount as 9.0.
  EXPECT_EQ(info["unit_shift"], 0);
  EXPECT_EQ(info["mib"], 9.0);
  EXPECT_NEAR(info["rate"].get<double>(), 64.0, 1e-3);
  EXPECT_EQ(info["rate_unit"], "MiB/s");
  EXPECT_EQ(info["current_path"], "c.bin");

  const Json scan = phase(0);
  EXPECT_EQ(scan["unit"], "files");
  EXPECT_EQ(scan["info"]["rate_unit"], "files/s");
  EXPECT_NEAR(scan["info"]["rate"].get<double>(), 12.0, 1e-3);  // 3 files in 0.25 s
}

// An aborted phase's seconds run to its abort, and it keeps what it had
// counted; a pending one has none of the demo's figures.
TEST_F(SummaryJsonTest, AbortedAndPendingPhases) {
  const Json aborted = phase(4);
  EXPECT_EQ(aborted["status_name"], "aborted");
  EXPECT_EQ(aborted["status"], Vp_ProgressCallbacks::kStatusAborted);
  EXPECT_NEAR(aborted["seconds"].get<double>(), 0.0625, 1e-6);
  EXPECT_EQ(aborted["processed"], kMib);
  EXPECT_EQ(aborted["info"]["mib"], 1.0);
  EXPECT_NEAR(aborted["info"]["rate"].get<double>(), 16.0, 1e-3);

  const Json manifest = phase(2);
  EXPECT_EQ(manifest["status_name"], "pending");
  EXPECT_EQ(manifest["unit"], "files");
  // A total that was never set is null, which keeps it apart from a total of 0; the count is a
  // number even before the start.
  EXPECT_TRUE(manifest["total"].is_null());
  EXPECT_EQ(manifest["processed"], 0);
  EXPECT_TRUE(manifest["info"].is_null());
  EXPECT_TRUE(manifest["seconds"].is_null());
}

TEST_F(SummaryJsonTest, FailuresAndSkippedEntriesAreListed) {
  outcome_.errors = 1;
  outcome_.failures = {{"gone.bin", "became a FIFO after the scan"}};
  outcome_.skipped = {{"fifo", "FIFO"}, {"socket", "socket"}, {"other-fifo", "FIFO"}};
  const Json json = summary();
  EXPECT_EQ(json["errors"], 1);
  EXPECT_EQ(json["failures"],
            (Json::parse(R"([{"path": "gone.bin", "reason": "became a FIFO after the scan"}])")));
  EXPECT_EQ(json["skipped"]["count"], 3);
  // A braced list of pairs that each begin with a string becomes a JSON object. The outer
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(json["skipped"]["by_kind"], (Json{{"FIFO", 2}, {"socket", 1}}));
  EXPECT_EQ(json["skipped"]["entries"][2], (Json{{"path", "other-fifo"}, {"kind", "FIFO"}}));
}

TEST_F(SummaryJsonTest, NamesKeepTheirExactBytesAndNeverReachATerminalRaw) {
  const std::string badName = "bad-\xff.bin";
  const std::string hostile = "\x1b]0;title\a\xc2\x9b\n";
  outcome_.failures = {{badName, "unreadable"}};
  outcome_.skipped = {{hostile, "FIFO"}};
  const std::string text = printed(test_.described(), outcome_);
  for (const char byte : text) {
    // Plain char may be signed, and 0xff would then compare as -1. Beyond newlines only 0x20 to
    // 0x7e pass, so even valid UTF-8 has to be written as escapes.
    const auto value = static_cast<unsigned char>(byte);
    ASSERT_TRUE(value == '\n' || (value >= 0x20 && value < 0x7f)) << "byte " << int{value};
  }

  const Json json = Json::parse(text);
  const Json& file = json["phases"][3];
  // 0xff is never valid UTF-8, so the readable key holds U+FFFD in its place and only the base64
  // key keeps the exact bytes.
  EXPECT_EQ(file["info"]["current_path"], "bad-\xEF\xBF\xBD.bin");
  EXPECT_EQ(file["info"]["current_path_base64"], base64(badName));
  EXPECT_EQ(json["failures"][0]["path_base64"], base64(badName));
  // These bytes are valid UTF-8 (C2 9B is U+009B), so the JSON escapes alone give the name back
  // and no base64 key is added.
  EXPECT_EQ(json["skipped"]["entries"][0]["path"], hostile);
  EXPECT_FALSE(json["skipped"]["entries"][0].contains("path_base64"));
  EXPECT_FALSE(json["phases"][1]["info"].contains("current_path_base64"));
}

}  // namespace
}  // namespace demo
