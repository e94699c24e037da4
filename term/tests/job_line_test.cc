// SPDX-License-Identifier: MIT
// The job's own line: in a live frame, first and the last to go, and in a
// log once, when the job ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "described_phases.h"
#include "plain_log.h"
#include "terminal_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"
#include "vorpa/term/frame.h"

namespace vorpa {
namespace term {

using snapshot::textColumns;
using snapshot::visibleText;

namespace {

using snapshot::JobReport;
using snapshot::Outcome;
using tests::contains;
using tests::describedPhases;
using tests::ended;
using tests::hashing;
using tests::linesOf;
using tests::pending;
using tests::PhaseShape;

constexpr double kStart = 1700000000;
// One phase of each kind, so a frame of them has three lines: scan, hash and "1 pending".
const std::vector<PhaseShape> kPhases = {ended("scan"), hashing("hash"), pending("verify")};

// With only an outcome given this is a job that has started and not ended. Passing {} for a time
// makes it unknown, which is not the same as 0.
JobReport report(Outcome outcome, std::optional<double> startedAt = kStart,
                 std::optional<double> finishedAt = std::nullopt, std::string reason = "") {
  JobReport job;
  job.outcome = outcome;
  job.startedAt = startedAt;
  job.finishedAt = finishedAt;
  job.reason = std::move(reason);
  return job;
}

// The phases, with job, taken 62.4 seconds after its start.
snapshot::DescribedSnapshot withJob(JobReport job,
                                    const std::vector<PhaseShape>& phases = kPhases) {
  // The time of a running job is measured up to this moment and not to the real clock, so the
  // expected "1:02" is the same whenever the test runs.
  constexpr double takenAt = kStart + 62.4;
  snapshot::DescribedSnapshot described = describedPhases(phases);
  described.snapshot.job = std::move(job);
  // Seconds held in a double do not convert to the system clock's ticks by themselves, hence the
  // explicit cast.
  described.snapshot.takenAt = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double>(takenAt)));
  return described;
}

FrameSettings live(int width, int height = 40) { return {TerminalKind::kLive, width, height, 0}; }

struct JobCase {
  const char* what;
  JobReport job;
  const char* line;
};

// GoogleTest finds this by the namespace of JobCase and names a failing case with it; without it
// the parameter would be printed as raw bytes.
void PrintTo(const JobCase& row, std::ostream* out) { *out << row.what; }

class FrameJobLines : public testing::TestWithParam<JobCase> {};

// The job's line comes first, and the phases' lines below it are those of
// a frame with no job.
TEST_P(FrameJobLines, IsTheFrameFirstLineAboveThePhases) {
  const snapshot::DescribedSnapshot snapshot = withJob(GetParam().job);
  // The default 40 rows leave ample room, so the job's line takes no row from a phase and the rest
  // can be compared with the frame that has no job.
  const std::vector<std::string> lines = frameLines(snapshot, live(80));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], GetParam().line);
  const std::vector<std::string> phases = frameLines(describedPhases(kPhases), live(80));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), phases);
}

// Each ordered comparison with a NaN is false, so a check for an end before the start would not
// catch it on its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case gives the whole expected line. A success says "in" and the other endings say "after":
// 62 seconds read 1:02, and 3723 = 3600 + 2 * 60 + 3 read 1:02:03. Where a time is missing, not a
// number or ends before it starts, the words for it go too, but the outcome and the reason stay.
// The reason "stray" of a running job is not shown.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FrameJobLines,
    testing::Values(
        JobCase{"running, timed to the snapshot", report(Outcome::kRunning, kStart, {}, "stray"),
                "job running 1:02"},
        JobCase{"running since a time not known", report(Outcome::kRunning, {}), "job running"},
        JobCase{"succeeded", report(Outcome::kSucceeded, kStart, kStart + 62),
                "job succeeded in 1:02"},
        JobCase{"succeeded after hours", report(Outcome::kSucceeded, kStart, kStart + 3723),
                "job succeeded in 1:02:03"},
        JobCase{"succeeded with no end time", report(Outcome::kSucceeded, kStart, {}),
                "job succeeded"},
        JobCase{"failed", report(Outcome::kFailed, kStart, kStart + 3, "disk full"),
                "job failed after 0:03: disk full"},
        JobCase{"failed with no reason", report(Outcome::kFailed, kStart, kStart + 3),
                "job failed after 0:03"},
        JobCase{"aborted", report(Outcome::kAborted, kStart, kStart + 3, "interrupted"),
                "job aborted after 0:03: interrupted"},
        JobCase{"aborted with no times", report(Outcome::kAborted, {}, {}, "interrupted"),
                "job aborted: interrupted"},
        JobCase{"an end before the start is no time",
                report(Outcome::kFailed, kStart, kStart - 5, "x"), "job failed: x"},
        JobCase{"a start that is not a number is no time",
                report(Outcome::kSucceeded, kNaN, kStart), "job succeeded"}));

const std::string kHostile = "\x1b[2J\x1b]0;TITLE\a\r\nrm\xc2\x9b\xff\x7f";
// Written out by hand, so the expected text does not depend on visibleText. Carriage return and
// newline have their short forms, and the other control bytes and the stray ff become \x and two
// digits, byte by byte.
const std::string kHostileShown = "\\x1b[2J\\x1b]0;TITLE\\x07\\r\\nrm\\xc2\\x9b\\xff\\x7f";

TEST(FrameJobLine, AHostileReasonIsShownEscapedLiveAndInALog) {
  const snapshot::DescribedSnapshot snapshot =
      withJob(report(Outcome::kFailed, kStart, kStart + 3, kHostile));
  const std::string line = frameLines(snapshot, live(120)).at(0);
  // The words before the reason take 23 columns and the escaped reason 45, so at 120 columns
  // nothing is shortened and the whole line can be compared.
  EXPECT_EQ(line, "job failed after 0:03: " + kHostileShown);
  EXPECT_TRUE(tests::writesNothingToTheTerminal(line));
  PlainLog log(3.0);
  const std::string logged = log.next(snapshot, 1.0, 0);
  EXPECT_TRUE(contains(logged, "job failed after 0:03: " + kHostileShown)) << visibleText(logged);
  // The newline that ends a log line is the one control byte allowed. On failure the text is
  // printed through visibleText, so that the message does not send the hostile bytes to the
  // terminal running the test.
  EXPECT_TRUE(tests::writesNothingToTheTerminal(logged, "\n")) << visibleText(logged);
}

// As the width shrinks the reason is shortened, then goes, then the time,
// then the word "job"; "failed" stays while it fits at all.
TEST(FrameJobLine, AShortWidthKeepsTheOutcomesWordToTheLast) {
  const snapshot::DescribedSnapshot snapshot =
      withJob(report(Outcome::kFailed, kStart, kStart + 3,
                     "cannot read /data/archive/part-0007.bin: input/output error"));
  bool shortened = false;
  for (int width = 1; width <= 120; ++width) {
    const std::string line = frameLines(snapshot, live(width)).at(0);
    SCOPED_TRACE(testing::Message() << width << " columns: " << line);
    EXPECT_LE(textColumns(line), std::max(0, width - 1));
    // "failed" takes 6 columns, so it must be there from width 7 on.
    if (width - 1 >= 6) {
      EXPECT_TRUE(contains(line, "failed"));
    }
    const bool reason = contains(line, ": ");
    const bool time = contains(line, "after 0:03");
    // This and the next check give the order of going: a reason is only shown along with the time,
    // and the time only along with the word "job".
    EXPECT_TRUE(time || !reason) << "the reason goes before the time";
    EXPECT_TRUE(contains(line, "job ") || !time) << "the time goes before the word job";
    // The ellipsis shows that the reason was shortened. It is cut in the middle, so "error", its
    // last word, must still be there.
    if (reason && contains(line, "\xe2\x80\xa6")) {
      shortened = true;
      EXPECT_TRUE(contains(line, "error")) << "the tail kept";
    }
  }
  // Makes sure that some width did shorten the reason, as otherwise the check of its tail would
  // never have run.
  EXPECT_TRUE(shortened);
  // Width 30 allows 29 columns: "job failed after 0:03" takes 21, and the few left over are not
  // used for a scrap of the reason. Width 12 allows 11 for the 10 of "job failed", and width 8
  // allows 7 for the 6 of "failed".
  EXPECT_EQ(frameLines(snapshot, live(30)).at(0), "job failed after 0:03");
  EXPECT_EQ(frameLines(snapshot, live(12)).at(0), "job failed");
  EXPECT_EQ(frameLines(snapshot, live(8)).at(0), "failed");
}

// 16 phase lines and the pending count, as in frame_test's HeightBound.
std::vector<PhaseShape> manyPhases() {
  // The children name index 2, "hash", as their parent, so the order of the first three phases
  // must stay.
  std::vector<PhaseShape> shapes = {ended("scan", 1700000001), ended("old", 1700000000),
                                    hashing("hash")};
  for (int job = 0; job < 12; ++job) shapes.push_back(hashing("hash-file", 2));
  shapes.push_back(ended("hash-file", 1700000009, 2));
  for (int i = 0; i < 3; ++i) shapes.push_back(pending("later"));
  return shapes;
}

TEST(FrameJobLine, TakesARowOfTheHeightAndIsTheLastLineToGo) {
  const std::vector<PhaseShape> shapes = manyPhases();
  const snapshot::DescribedSnapshot snapshot =
      withJob(report(Outcome::kAborted, kStart, kStart + 3, "interrupted"), shapes);
  const std::string jobLine = "job aborted after 0:03: interrupted";
  for (int height = 1; height <= 24; ++height) {
    SCOPED_TRACE(testing::Message() << height << " rows");
    const std::vector<std::string> lines = frameLines(snapshot, live(100, height));
    ASSERT_LE(lines.size(), static_cast<std::size_t>(std::max(1, height - 1)));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], jobLine);
    // With one or two rows the frame has a single line, and the job takes it ahead of even the
    // summary of the phases.
    if (height <= 2) {
      EXPECT_EQ(lines.size(), 1U);
      continue;
    }
    // Below it, the phases as a frame one row shorter lays them out.
    const std::vector<std::string> phases =
        frameLines(describedPhases(shapes), live(100, height - 1));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), phases);
  }
  // Eighteen lines: the job, sixteen phases and the pending count, plus the row that stays free.
  EXPECT_EQ(frameLines(snapshot, live(100, 19)).size(), 18U);  // all of them
  // With no phases at all the job's line still makes a frame by itself.
  EXPECT_EQ(frameLines(withJob(report(Outcome::kSucceeded), {}), live(80)),
            std::vector<std::string>{"job succeeded"});
}

// A host with no vorpa::job: whatever else its report says, every frame
// and log is the one it was without it.
TEST(FrameJobLine, AnUnknownOutcomeShowsNoJob) {
  const snapshot::DescribedSnapshot bare = describedPhases(kPhases);
  // The report has both times and a reason, so it is the outcome alone that keeps the job from
  // being shown.
  const snapshot::DescribedSnapshot unknown =
      withJob(report(Outcome::kUnknown, kStart, kStart + 3, "reason"));
  for (const FrameSettings& settings :
       {live(80), live(80, 3), live(20), FrameSettings{TerminalKind::kPlain, 0, 0, 0}}) {
    EXPECT_EQ(frameLines(unknown, settings), frameLines(bare, settings));
  }
  EXPECT_TRUE(frameLines(withJob(report(Outcome::kUnknown), {}), live(80)).empty());
  // A log remembers what it has written from one call to the next, so each snapshot gets its own,
  // and both are called at the same times.
  PlainLog withUnknown(3.0);
  PlainLog without(3.0);
  for (const double seconds : {0.5, 3.5}) {
    EXPECT_EQ(withUnknown.next(unknown, seconds, 0), without.next(bare, seconds, 0));
  }
  EXPECT_EQ(withUnknown.last(unknown, 4.0, 0), without.last(bare, 4.0, 0));
}

TEST(FrameJobLine, APlainFrameHasNoJobLine) {
  const FrameSettings plain{TerminalKind::kPlain, 0, 0, 0};
  EXPECT_EQ(frameLines(withJob(report(Outcome::kFailed, kStart, kStart + 3, "x")), plain),
            frameLines(describedPhases(kPhases), plain));
}

std::vector<std::string> jobLinesOf(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : linesOf(text)) {
    // A log line starts with its time, as in "    4.0s ", so this finds the lines where the job
    // follows it directly. None of the phases here has such text on its line.
    if (contains(line, "s job ")) found.push_back(line);
  }
  return found;
}

TEST(PlainLogJobLine, IsWrittenOnceWhenTheJobEnds) {
  PlainLog log(3.0);
  EXPECT_TRUE(jobLinesOf(log.next(withJob(report(Outcome::kRunning)), 0.5, 0)).empty());
  EXPECT_TRUE(jobLinesOf(log.next(withJob(report(Outcome::kRunning)), 3.5, 0)).empty());
  const snapshot::DescribedSnapshot failed =
      withJob(report(Outcome::kFailed, kStart, kStart + 3, "disk full"));
  const std::vector<std::string> lines = linesOf(log.next(failed, 4.0, 0));
  ASSERT_FALSE(lines.empty());
  // The job's line comes after the lines of the phases. The 4.0 is the time passed to next(),
  // while 0:03 comes from the job's own start and end.
  EXPECT_EQ(lines.back(), "    4.0s job failed after 0:03: disk full");
  EXPECT_EQ(jobLinesOf(log.next(failed, 4.5, 0)).size(), 0U);
  EXPECT_EQ(jobLinesOf(log.next(failed, 7.0, 0)).size(), 0U);  // nor in a report
  // The ending was already written, so the closing call has nothing to add.
  EXPECT_EQ(log.last(failed, 8.0, 0), "");

  // A job that had ended before the log first saw it.
  PlainLog late(3.0);
  const snapshot::DescribedSnapshot done =
      withJob(report(Outcome::kSucceeded, kStart, kStart + 62));
  // No running state was seen before, so the line must come from the outcome itself and not from a
  // change between two calls.
  EXPECT_EQ(jobLinesOf(late.next(done, 0.5, 0)),
            std::vector<std::string>{"    0.5s job succeeded in 1:02"});
  EXPECT_EQ(late.last(done, 1.0, 0), "");
}

TEST(PlainLogJobLine, KeepsToADumbTerminalsWidth) {
  PlainLog log(3.0);
  const snapshot::DescribedSnapshot failed =
      withJob(report(Outcome::kFailed, kStart, kStart + 3,
                     "a reason far too long for fifty columns, however they count"));
  // last() is the first call on this log, so it has to write the ending itself.
  const std::vector<std::string> lines = jobLinesOf(log.last(failed, 1.0, 50));
  ASSERT_EQ(lines.size(), 1U);
  // Width 50 allows 49 columns. The time takes 9 and "job failed after 0:03: " 23, which leaves 17
  // for the reason; it is shortened to fit and still begins with "a r".
  EXPECT_LE(textColumns(lines[0]), 49) << lines[0];
  EXPECT_TRUE(contains(lines[0], "job failed after 0:03: a r")) << lines[0];
}

}  // namespace
}  // namespace term
}  // namespace vorpa
