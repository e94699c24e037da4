// SPDX-License-Identifier: MIT
#include "vorpa/watch/exposition.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "format_printer.h"
#include "long_chain.h"
#include "sample_chain.h"
#include "server_stats.h"
#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

// Pins down the text that the metrics writer produces, in the Prometheus text format and in
// OpenMetrics. Small helpers build a described snapshot by hand, renderMetrics() turns it into
// text, and the tests compare that either whole with the long literals or line by line through
// linesOf() and samplesOf(). Tests on Formats run once for each format; other parameterized suites
// walk through host field names, phase caps and label escapes. Further tests hold followed
// snapshots against tracked ones, and check the number writer and the server's own request
// statistics.
constexpr MetricsFormat kText = MetricsFormat::kPrometheusText;
constexpr MetricsFormat kOpen = MetricsFormat::kOpenMetrics;

// A scraper picks its parser by this header, so the version is part of what must match, not only
// the media type.
TEST(ContentType, NamesTheFormatAndItsVersion) {
  EXPECT_STREQ(contentType(kText), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_STREQ(contentType(kOpen), "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

// ---- renderMetrics ---------------------------------------------------------

constexpr double kStarted = 1700000000.5;
// The fractions in both times show that a timestamp keeps its parts of a second and is written out
// in full, as 1700000000.5, without an exponent.
constexpr double kFinished = 1700000001.25;

// Two phases: hash, running, counting KiB, and file nested in it, active
// and finished, counting files, its processed count never set.
snapshot::DescribedSnapshot smallSnapshot() {
  snapshot::Snapshot snapshot;
  // top is filled completely before the second phase is added: a vector that grows may move its
  // elements, which would leave this reference dangling.
  snapshot::PhaseSnapshot& top = snapshot.phases.emplace_back();
  top.id = 3;
  top.status = 1;
  top.total = 10;
  top.processed = 4;
  snapshot::PhaseSnapshot& nested = snapshot.phases.emplace_back();
  nested.position = 1;
  nested.parentPosition = 0;
  nested.status = 4;
  // With processed left unset, the expected text has HELP and TYPE for vorpa_phase_processed_files
  // but no sample below them.
  nested.total = 3;
  snapshot.activePosition = 1;
  snapshot::Describer describer;
  // This order is the order of the state samples of each phase: running, then finished.
  describer.states = {{1, "running", snapshot::Stage::kRunning},
                      {4, "finished", snapshot::Stage::kEnded}};
  describer.describe = [](const snapshot::PhaseSnapshot& phase) {
    snapshot::PhaseDescription description;
    if (phase.position == 0) {
      // The 10 beside "bytes" is a shift: the total of 10 becomes 10 << 10 = 10240, and the
      // processed count of 4 becomes 4096.
      description = {"hash", "running", snapshot::Stage::kRunning, {"bytes", 10}, {}, "a.bin"};
      // A field's value is written as it is, with no shift. The quotes in its help text come out
      // bare in the text format and escaped in OpenMetrics.
      description.fields = {{"read", "demo_read_bytes", "bytes", "Bytes \"read\".", 4096}};
    } else {
      description = {"file", "finished", snapshot::Stage::kEnded, {"files", 0}, {}, "b.bin"};
      description.fields = {{"files", "demo_files", "", "Files.", 3}};
    }
    return description;
  };
  snapshot::DescribedSnapshot described = snapshot::describeSnapshot(snapshot, describer);
  // Set after describing, as there is no tracker here to observe times. Each phase gets just one
  // of the two, so each timestamp family has exactly one sample.
  described.phases[0].startedAt = kStarted;
  described.phases[1].finishedAt = kFinished;
  return described;
}

// This is a raw string, so its backslashes are part of the output: the job label is the letter j,
// a double quote and a newline, the last two written as escapes. A family keeps its HELP and TYPE
// lines even when no phase has a sample for it. The chain's own counts come first, then the phase
// families, and the host's fields last.
constexpr char kSmallText[] = R"(# HELP vorpa_phases Number of phases in the chain.
# TYPE vorpa_phases gauge
vorpa_phases{job="j\"\n"} 2
# HELP vorpa_watch_phases_omitted Phases of the chain that got no samples, beyond the most this exposition shows.
# TYPE vorpa_watch_phases_omitted gauge
vorpa_watch_phases_omitted{job="j\"\n"} 0
# HELP vorpa_phase_expected_bytes Total the phase expects to process, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_expected_bytes gauge
vorpa_phase_expected_bytes{job="j\"\n",phase="hash",parent=""} 10240
# HELP vorpa_phase_expected_files Total the phase expects to process, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_expected_files gauge
vorpa_phase_expected_files{job="j\"\n",phase="file",parent="hash"} 3
# HELP vorpa_phase_processed_bytes What the phase has processed, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_processed_bytes gauge
vorpa_phase_processed_bytes{job="j\"\n",phase="hash",parent=""} 4096
# HELP vorpa_phase_processed_files What the phase has processed, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_processed_files gauge
# HELP vorpa_phase_state State of the phase: 1 for the state it is in, 0 for each other state of its host.
# TYPE vorpa_phase_state gauge
vorpa_phase_state{job="j\"\n",phase="hash",parent="",vorpa_phase_state="running"} 1
vorpa_phase_state{job="j\"\n",phase="hash",parent="",vorpa_phase_state="finished"} 0
vorpa_phase_state{job="j\"\n",phase="file",parent="hash",vorpa_phase_state="running"} 0
vorpa_phase_state{job="j\"\n",phase="file",parent="hash",vorpa_phase_state="finished"} 1
# HELP vorpa_phase_active 1 for the active phase, else 0.
# TYPE vorpa_phase_active gauge
vorpa_phase_active{job="j\"\n",phase="hash",parent=""} 0
vorpa_phase_active{job="j\"\n",phase="file",parent="hash"} 1
# HELP vorpa_phase_started_timestamp_seconds When the phase started, as the watch first saw it running, so precise to its snapshot interval; absent while not seen.
# TYPE vorpa_phase_started_timestamp_seconds gauge
vorpa_phase_started_timestamp_seconds{job="j\"\n",phase="hash",parent=""} 1700000000.5
# HELP vorpa_phase_finished_timestamp_seconds When the phase ended, as the watch first saw it ended, so precise to its snapshot interval; absent while not seen.
# TYPE vorpa_phase_finished_timestamp_seconds gauge
vorpa_phase_finished_timestamp_seconds{job="j\"\n",phase="file",parent="hash"} 1700000001.25
# HELP demo_read_bytes Bytes "read".
# TYPE demo_read_bytes gauge
demo_read_bytes{job="j\"\n",phase="hash",parent=""} 4096
# HELP demo_files Files.
# TYPE demo_files gauge
demo_files{job="j\"\n",phase="file",parent="hash"} 3
)";

// The same samples; the state is a stateset, the families in bytes and
// seconds have their unit, HELP escapes its double quotes, and "# EOF"
// ends it.
constexpr char kSmallOpenMetrics[] = R"(# HELP vorpa_phases Number of phases in the chain.
# TYPE vorpa_phases gauge
vorpa_phases{job="j\"\n"} 2
# HELP vorpa_watch_phases_omitted Phases of the chain that got no samples, beyond the most this exposition shows.
# TYPE vorpa_watch_phases_omitted gauge
vorpa_watch_phases_omitted{job="j\"\n"} 0
# HELP vorpa_phase_expected_bytes Total the phase expects to process, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_expected_bytes gauge
# UNIT vorpa_phase_expected_bytes bytes
vorpa_phase_expected_bytes{job="j\"\n",phase="hash",parent=""} 10240
# HELP vorpa_phase_expected_files Total the phase expects to process, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_expected_files gauge
vorpa_phase_expected_files{job="j\"\n",phase="file",parent="hash"} 3
# HELP vorpa_phase_processed_bytes What the phase has processed, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_processed_bytes gauge
# UNIT vorpa_phase_processed_bytes bytes
vorpa_phase_processed_bytes{job="j\"\n",phase="hash",parent=""} 4096
# HELP vorpa_phase_processed_files What the phase has processed, in the unit its name ends in; absent while never set.
# TYPE vorpa_phase_processed_files gauge
# HELP vorpa_phase_state State of the phase: 1 for the state it is in, 0 for each other state of its host.
# TYPE vorpa_phase_state stateset
vorpa_phase_state{job="j\"\n",phase="hash",parent="",vorpa_phase_state="running"} 1
vorpa_phase_state{job="j\"\n",phase="hash",parent="",vorpa_phase_state="finished"} 0
vorpa_phase_state{job="j\"\n",phase="file",parent="hash",vorpa_phase_state="running"} 0
vorpa_phase_state{job="j\"\n",phase="file",parent="hash",vorpa_phase_state="finished"} 1
# HELP vorpa_phase_active 1 for the active phase, else 0.
# TYPE vorpa_phase_active gauge
vorpa_phase_active{job="j\"\n",phase="hash",parent=""} 0
vorpa_phase_active{job="j\"\n",phase="file",parent="hash"} 1
# HELP vorpa_phase_started_timestamp_seconds When the phase started, as the watch first saw it running, so precise to its snapshot interval; absent while not seen.
# TYPE vorpa_phase_started_timestamp_seconds gauge
# UNIT vorpa_phase_started_timestamp_seconds seconds
vorpa_phase_started_timestamp_seconds{job="j\"\n",phase="hash",parent=""} 1700000000.5
# HELP vorpa_phase_finished_timestamp_seconds When the phase ended, as the watch first saw it ended, so precise to its snapshot interval; absent while not seen.
# TYPE vorpa_phase_finished_timestamp_seconds gauge
# UNIT vorpa_phase_finished_timestamp_seconds seconds
vorpa_phase_finished_timestamp_seconds{job="j\"\n",phase="file",parent="hash"} 1700000001.25
# HELP demo_read_bytes Bytes \"read\".
# TYPE demo_read_bytes gauge
# UNIT demo_read_bytes bytes
demo_read_bytes{job="j\"\n",phase="hash",parent=""} 4096
# HELP demo_files Files.
# TYPE demo_files gauge
demo_files{job="j\"\n",phase="file",parent="hash"} 3
# EOF
)";

TEST(RenderMetrics, WritesTheTextFormat) {
  // Compares the whole output, so a change to the wording, the order of families or a single space
  // has to be made in the literal too.
  EXPECT_EQ(renderMetrics(smallSnapshot(), {{"job", "j\"\n"}}, kText), kSmallText);
}

TEST(RenderMetrics, WritesOpenMetrics) {
  EXPECT_EQ(renderMetrics(smallSnapshot(), {{"job", "j\"\n"}}, kOpen), kSmallOpenMetrics);
}

// Splits at newlines without keeping them. A newline at the very end adds no empty last line:
// "a\nb\n" and "a\nb" both give "a" and "b", and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // For a last line without a newline, end is npos and end - at is huge; substr() cuts it off at
    // the end of the text.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The samples of one family, as "labels value" with the braces, in order.
std::vector<std::string> samplesOf(const std::string& out, const std::string& family) {
  std::vector<std::string> samples;
  for (const std::string& line : linesOf(out)) {
    // The brace or space after the name keeps a longer name out: asking for vorpa_phase does not
    // pick up vorpa_phases. Comment lines start with "#" and so never match. Without labels the
    // result is a space and the value, as in " 6".
    if (line.rfind(family + "{", 0) == 0 || line.rfind(family + " ", 0) == 0) {
      samples.push_back(line.substr(family.size()));
    }
  }
  return samples;
}

// ---- the job ---------------------------------------------------------------

snapshot::DescribedSnapshot withJob(snapshot::JobReport job) {
  // Everything but the job stays as in smallSnapshot(), so the expected texts above still apply to
  // the rest of the output.
  snapshot::DescribedSnapshot described = smallSnapshot();
  described.snapshot.job = std::move(job);
  return described;
}

// A failed job with both times and a reason that would break a label.
snapshot::JobReport failedJob() {
  // Written unescaped, this reason would close its label, end the line and begin a sample of its
  // own named vorpa_injected.
  return {snapshot::Outcome::kFailed, "label\"} 1\nvorpa_injected{x=\"", kStarted, kFinished};
}

// The last line of the chain's own counts, the same in both expected texts. It marks where the
// job's families belong, and includes its newline so that they start on a fresh line.
constexpr std::string_view kOmittedLine = "vorpa_watch_phases_omitted{job=\"j\\\"\\n\"} 0\n";

// All four states are listed, with 1 for the failed one alone. The reason appears in no label
// here.
constexpr char kFailedJobText[] =
    R"(# HELP vorpa_job_state State of the job as its host declares it: 1 for the state it is in, 0 for the others.
# TYPE vorpa_job_state gauge
vorpa_job_state{job="j\"\n",vorpa_job_state="running"} 0
vorpa_job_state{job="j\"\n",vorpa_job_state="succeeded"} 0
vorpa_job_state{job="j\"\n",vorpa_job_state="failed"} 1
vorpa_job_state{job="j\"\n",vorpa_job_state="aborted"} 0
# HELP vorpa_job_started_timestamp_seconds When the job started, by the host's clock; absent while not known.
# TYPE vorpa_job_started_timestamp_seconds gauge
vorpa_job_started_timestamp_seconds{job="j\"\n"} 1700000000.5
# HELP vorpa_job_finished_timestamp_seconds When the job ended, by the host's clock; absent while it runs.
# TYPE vorpa_job_finished_timestamp_seconds gauge
vorpa_job_finished_timestamp_seconds{job="j\"\n"} 1700000001.25
)";

// Differs from the text format in two ways: the state's type is stateset, and both families in
// seconds have a UNIT line.
constexpr char kFailedJobOpenMetrics[] =
    R"(# HELP vorpa_job_state State of the job as its host declares it: 1 for the state it is in, 0 for the others.
# TYPE vorpa_job_state stateset
vorpa_job_state{job="j\"\n",vorpa_job_state="running"} 0
vorpa_job_state{job="j\"\n",vorpa_job_state="succeeded"} 0
vorpa_job_state{job="j\"\n",vorpa_job_state="failed"} 1
vorpa_job_state{job="j\"\n",vorpa_job_state="aborted"} 0
# HELP vorpa_job_started_timestamp_seconds When the job started, by the host's clock; absent while not known.
# TYPE vorpa_job_started_timestamp_seconds gauge
# UNIT vorpa_job_started_timestamp_seconds seconds
vorpa_job_started_timestamp_seconds{job="j\"\n"} 1700000000.5
# HELP vorpa_job_finished_timestamp_seconds When the job ended, by the host's clock; absent while it runs.
# TYPE vorpa_job_finished_timestamp_seconds gauge
# UNIT vorpa_job_finished_timestamp_seconds seconds
vorpa_job_finished_timestamp_seconds{job="j\"\n"} 1700000001.25
)";

// The job's families go after the chain's, and the reason nowhere.
TEST(RenderMetrics, WritesTheJobAfterTheChainInEachFormat) {
  const Labels labels = {{"job", "j\"\n"}};
  for (const MetricsFormat format : {kText, kOpen}) {
    SCOPED_TRACE(::testing::PrintToString(format));
    const std::string out = renderMetrics(withJob(failedJob()), labels, format);
    std::string wanted = format == kOpen ? kSmallOpenMetrics : kSmallText;
    // The job's families go between the chain's two counts and the first phase family, so the
    // expected text is made by inserting them there instead of keeping two more long literals.
    const std::size_t omitted = wanted.find(kOmittedLine);
    // Without this check, a line that is not found would make the insert position below wrap
    // around to a wrong place.
    ASSERT_NE(omitted, std::string::npos);
    wanted.insert(omitted + kOmittedLine.size(),
                  format == kOpen ? kFailedJobOpenMetrics : kFailedJobText);
    EXPECT_EQ(out, wanted);
    // The word occurs in the reason alone, so finding it would mean that the reason got out in
    // some form.
    EXPECT_EQ(out.find("injected"), std::string::npos);
  }
}

// A bare registry's snapshot knows no job: not one line of the job's.
TEST(RenderMetrics, ShowsNoJobForAnUnknownOutcome) {
  snapshot::JobReport unknown = failedJob();
  // The times and the reason stay set, which shows that the outcome alone decides whether the job
  // is written.
  unknown.outcome = snapshot::Outcome::kUnknown;
  for (const MetricsFormat format : {kText, kOpen}) {
    EXPECT_EQ(renderMetrics(withJob(unknown), {{"job", "j\"\n"}}, format),
              format == kOpen ? kSmallOpenMetrics : kSmallText);
  }
}

// Exactly one of the four states holds, whatever the outcome; without
// constant labels the state is the only label.
TEST(RenderMetrics, GivesEachOutcomeItsOwnStateAsOne) {
  const struct {
    snapshot::Outcome outcome;
    const char* holds;  // 0 or 1 for running, succeeded, failed, aborted
  } cases[] = {{snapshot::Outcome::kRunning, "1000"},
               {snapshot::Outcome::kSucceeded, "0100"},
               {snapshot::Outcome::kFailed, "0010"},
               {snapshot::Outcome::kAborted, "0001"}};
  // In the order of the samples, and of the characters in holds.
  const char* const states[] = {"running", "succeeded", "failed", "aborted"};
  for (const auto& row : cases) {
    for (const MetricsFormat format : {kText, kOpen}) {
      SCOPED_TRACE(snapshot::outcomeName(row.outcome));
      // The job has neither reason nor times here, so the outcome is all that differs between
      // rows.
      const std::string out = renderMetrics(withJob({row.outcome, "", {}, {}}), {}, format);
      std::vector<std::string> wanted;
      wanted.reserve(4);
      for (int i = 0; i < 4; ++i) {
        // holds[i] is a character and is appended as such. For kFailed, "0010" gives 1 at i = 2,
        // so the third sample wanted is {vorpa_job_state="failed"} 1.
        wanted.push_back(std::string("{vorpa_job_state=\"") + states[i] + "\"} " + row.holds[i]);
      }
      EXPECT_EQ(samplesOf(out, "vorpa_job_state"), wanted);
    }
  }
}

// Each time only when known; a time that is not finite is not one.
TEST(RenderMetrics, GivesTheJobsTimesOnlyWhenKnown) {
  const double inf = std::numeric_limits<double>::infinity();
  // The two times do not depend on each other: an end without a start is still written. A NaN or
  // infinite time gives the same result as no time. The samples begin with a space because there
  // are no labels.
  const struct {
    std::optional<double> started, finished;
    std::vector<std::string> startedSamples, finishedSamples;
  } cases[] = {
      {{}, {}, {}, {}},
      {kStarted, {}, {" 1700000000.5"}, {}},
      {kStarted, kFinished, {" 1700000000.5"}, {" 1700000001.25"}},
      {{}, kFinished, {}, {" 1700000001.25"}},
      {std::nan(""), inf, {}, {}},
  };
  for (const auto& row : cases) {
    const std::string out = renderMetrics(
        withJob({snapshot::Outcome::kAborted, "", row.started, row.finished}), {}, kOpen);
    EXPECT_EQ(samplesOf(out, "vorpa_job_started_timestamp_seconds"), row.startedSamples) << out;
    EXPECT_EQ(samplesOf(out, "vorpa_job_finished_timestamp_seconds"), row.finishedSamples) << out;
    // The families are there all the same, as the phases' are.
    EXPECT_NE(out.find("# TYPE vorpa_job_finished_timestamp_seconds gauge\n"), std::string::npos);
  }
}

// A snapshot of top-level phases, one per description, described as given.
snapshot::DescribedSnapshot describedAs(const std::vector<snapshot::PhaseDescription>& descriptions,
                                        const std::vector<int>& totals) {
  // Both vectors are read by the same index, so totals needs at least one entry for each
  // description. Phases get no parent, which shows as parent="" in their samples.
  snapshot::Snapshot snapshot;
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    snapshot::PhaseSnapshot& phase = snapshot.phases.emplace_back();
    phase.position = static_cast<int>(i);
    // One number serves as both total and processed count; pass -1 for a phase whose counts were
    // never set, and it gets no sample in either family.
    phase.total = totals[i];
    phase.processed = totals[i];
  }
  snapshot::Describer describer;
  describer.states = {{0, "s", snapshot::Stage::kUnknown}};
  // The lambda keeps its own copy of the descriptions and picks by position, which is why the loop
  // above has to number the phases from 0 in order.
  describer.describe = [descriptions](const snapshot::PhaseSnapshot& phase) {
    return descriptions[static_cast<std::size_t>(phase.position)];
  };
  return snapshot::describeSnapshot(snapshot, describer);
}

// Leaves the rest of the description at its defaults; callers that need fields add them
// afterwards.
snapshot::PhaseDescription counting(const std::string& name, snapshot::CountUnit unit) {
  snapshot::PhaseDescription description;
  description.name = name;
  description.unit = std::move(unit);
  return description;
}

// One family per unit, so that no sum adds files to bytes; a count << its
// shift, past what an int holds; nothing for a count never set or a unit
// not known or not fit to end a metric name.
TEST(RenderMetrics, SplitsCountsByUnitAndScalesThemBy64Bits) {
  // Phase a gives INT_MAX << 10 = 2199023254528, which needs more than 32 bits, and c gives 3 <<
  // 20 = 3145728. The others fall out one by one: d has no unit, e no count, f a capital letter, g
  // a unit that would make the name end in _total, h and i a shift outside 0 to 63, and j a
  // hyphen.
  const snapshot::DescribedSnapshot described = describedAs(
      {counting("a", {"bytes", 10}), counting("b", {"files", 0}), counting("c", {"bytes", 20}),
       counting("d", {"", 0}), counting("e", {"bytes", 0}), counting("f", {"Bytes", 0}),
       counting("g", {"total", 0}), counting("h", {"bytes", 64}), counting("i", {"bytes", -1}),
       counting("j", {"files-x", 0})},
      {INT_MAX, 7, 3, 5, -1, 1, 1, 1, 1, 1});
  const std::string out = renderMetrics(described, {}, kText);
  EXPECT_EQ(samplesOf(out, "vorpa_phase_expected_bytes"),
            (std::vector<std::string>{R"({phase="a",parent=""} 2199023254528)",
                                      R"({phase="c",parent=""} 3145728)"}));
  // The 7 has a shift of 0 and stays 7. It is the only sample in files, since j's unit is refused.
  EXPECT_EQ(samplesOf(out, "vorpa_phase_processed_files"),
            std::vector<std::string>{R"({phase="b",parent=""} 7)"});
  for (const char* name : {"d", "e", "f", "g", "h", "i", "j"}) {
    EXPECT_EQ(out.find("phase=\"" + std::string(name) + "\",parent=\"\"} 1\n"), std::string::npos)
        << name;
  }
  // Only the units found have families, in the order they were found.
  std::vector<std::string> families;
  for (const std::string& line : linesOf(out)) {
    if (line.rfind("# TYPE vorpa_phase_expected_", 0) == 0 ||
        line.rfind("# TYPE vorpa_phase_processed_", 0) == 0) {
      // "# TYPE " is 7 characters long, and the last space stands before the type, so what is left
      // is the family's name.
      families.push_back(line.substr(7, line.rfind(' ') - 7));
    }
  }
  EXPECT_EQ(families, (std::vector<std::string>{
                          "vorpa_phase_expected_bytes", "vorpa_phase_expected_files",
                          "vorpa_phase_processed_bytes", "vorpa_phase_processed_files"}));
}

// Each phase's own state is 1, a state its host did not list included,
// and a name listed twice counts once.
TEST(RenderMetrics, ShowsEveryStateOnceWithThePhasesOwnAs1) {
  // Phase 0 is in state "a"; phase 1 says "unlisted", a name missing from the describer's states
  // although its status 1 is listed there as "b". The description's name is what counts, so "b"
  // stays 0 for it.
  snapshot::Snapshot snapshot;
  snapshot.phases.resize(2);
  snapshot.phases[0].status = 0;
  snapshot.phases[1].position = 1;
  snapshot.phases[1].status = 1;
  snapshot::Describer describer;
  // "a" stands here for two statuses, 0 and 2. Two samples with the same labels would clash, so
  // each phase must get just one for it.
  describer.states = {{0, "a", snapshot::Stage::kPending},
                      {1, "b", snapshot::Stage::kRunning},
                      {2, "a", snapshot::Stage::kEnded}};
  describer.describe = [](const snapshot::PhaseSnapshot& phase) {
    snapshot::PhaseDescription description;
    // Both phases have the same name, and the second is shown as "p#2". Otherwise their samples
    // would have identical labels.
    description.name = "p";
    description.state = phase.status == 0 ? "a" : "unlisted";
    return description;
  };
  const std::string out = renderMetrics(snapshot::describeSnapshot(snapshot, describer), {}, kOpen);
  // The first phase gets the two distinct listed states. The second gets those and its own
  // unlisted one, added at the end, so that one of its samples is still 1.
  EXPECT_EQ(
      samplesOf(out, "vorpa_phase_state"),
      (std::vector<std::string>{R"({phase="p",parent="",vorpa_phase_state="a"} 1)",
                                R"({phase="p",parent="",vorpa_phase_state="b"} 0)",
                                R"({phase="p#2",parent="",vorpa_phase_state="a"} 0)",
                                R"({phase="p#2",parent="",vorpa_phase_state="b"} 0)",
                                R"({phase="p#2",parent="",vorpa_phase_state="unlisted"} 1)"}));
}

struct FieldCase {
  // Printed when a case fails, and turned into the test's name below, so it must stay unique after
  // its other characters become underscores.
  const char* what;
  snapshot::Field field;
  bool exported;
};

// GoogleTest finds this by argument lookup; without it, a failure would show the raw bytes of the
// struct.
void PrintTo(const FieldCase& row, std::ostream* out) { *out << row.what; }

class HostField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HostField, IsExportedOnlyUnderANameThatCannotClash) {
  // The phase has no unit and its count is -1, so it adds no count samples beside the host's
  // field.
  snapshot::PhaseDescription description = counting("p", {});
  description.fields = {GetParam().field};
  const std::string out = renderMetrics(describedAs({description}, {-1}), {}, kOpen);
  // Every case has the value 2, which the writer's own samples for this phase do not take. So for
  // "vorpa_phase_active" a match could come only from the host's field, not from the real family,
  // which shows 0. With an empty metric name, the search finds a sample of any family with that
  // value.
  const std::string sample = GetParam().field.metric + "{phase=\"p\",parent=\"\"} 2\n";
  EXPECT_EQ(out.find(sample) != std::string::npos, GetParam().exported) << out;
}

// A name is refused if it is no valid metric name, if its ending is one that OpenMetrics gives to
// counters or infos, if it lacks the unit it declares, or if it falls among the names of the
// phases, the job or the server.
INSTANTIATE_TEST_SUITE_P(
    Names, HostField,
    ::testing::Values(FieldCase{"plain", {"k", "host_files", "", "h", 2}, true},
                      FieldCase{"with its unit", {"k", "host_read_bytes", "bytes", "h", 2}, true},
                      FieldCase{"without its unit", {"k", "host_read", "bytes", "h", 2}, false},
                      FieldCase{"JSON only", {"k", "", "", "h", 2}, false},
                      FieldCase{"bad name", {"k", "host-files", "", "h", 2}, false},
                      FieldCase{"leading digit", {"k", "9host", "", "h", 2}, false},
                      FieldCase{"a counter's", {"k", "host_files_total", "", "h", 2}, false},
                      FieldCase{"an info's", {"k", "host_info", "", "h", 2}, false},
                      FieldCase{"ours", {"k", "vorpa_phase_active", "", "h", 2}, false},
                      FieldCase{"the job's", {"k", "vorpa_job_state", "", "h", 2}, false},
                      FieldCase{"the server's", {"k", "vorpa_watch_x", "", "h", 2}, false}),
    [](const ::testing::TestParamInfo<FieldCase>& param) {
      // GoogleTest allows only letters, digits and underscores in a test name, so "a counter's"
      // becomes "a_counter_s".
      std::string name;
      for (const char* c = param.param.what; *c != '\0'; ++c) name += std::isalnum(*c) ? *c : '_';
      return name;
    });

// One family per metric name over every phase, its unit the first field's;
// within a phase the first field of a name counts.
TEST(RenderMetrics, GathersFieldsOfOneMetricIntoOneFamily) {
  // Phase a has the metric twice and only its first value, 1, is written. Phase b adds 3 to the
  // same family. Phase c declares no unit where the family has bytes, so its 4 is left out. The
  // help text is that of the first field seen, "first".
  snapshot::PhaseDescription a = counting("a", {});
  a.fields = {{"x", "host_read_bytes", "bytes", "first", 1},
              {"y", "host_read_bytes", "bytes", "second", 2}};
  snapshot::PhaseDescription b = counting("b", {});
  b.fields = {{"x", "host_read_bytes", "bytes", "other", 3}};
  snapshot::PhaseDescription c = counting("c", {});
  c.fields = {{"x", "host_read_bytes", "", "unitless", 4}};
  const std::string out = renderMetrics(describedAs({a, b, c}, {-1, -1, -1}), {}, kOpen);
  EXPECT_EQ(samplesOf(out, "host_read_bytes"),
            (std::vector<std::string>{R"({phase="a",parent=""} 1)", R"({phase="b",parent=""} 3)"}));
  EXPECT_NE(out.find("# HELP host_read_bytes first\n# TYPE host_read_bytes gauge\n"
                     "# UNIT host_read_bytes bytes\n"),
            std::string::npos);
}

// A chain of six: 0 top (pending), 1 and 2 nested in 0 and pending, 3
// nested and running, 4 top, 5 nested and active.
snapshot::DescribedSnapshot cappedChain() {
  // Phases 0, 3, 4 and 5 come first under a cap: 0 and 4 are top-level, 3 is running and 5 is
  // active. Phases 1 and 2 are none of these and fill what room is left.
  snapshot::Snapshot snapshot;
  for (int i = 0; i < 6; ++i) {
    snapshot::PhaseSnapshot& phase = snapshot.phases.emplace_back();
    phase.position = i;
    phase.status = i == 3 ? 1 : 0;
    // Reads as: 0 and 4 have no parent, 5 is nested in 4, and 1, 2 and 3 are nested in 0.
    phase.parentPosition = i == 0 || i == 4 ? -1 : i == 5 ? 4 : 0;
  }
  // The active phase is pending, not running, so that being active is the only reason for it to
  // come first.
  snapshot.activePosition = 5;
  snapshot::Describer describer;
  describer.states = {{0, "pending", snapshot::Stage::kPending},
                      {1, "running", snapshot::Stage::kRunning}};
  describer.describe = [](const snapshot::PhaseSnapshot& phase) {
    snapshot::PhaseDescription description;
    description.name = "p" + std::to_string(phase.position);
    description.state = phase.status == 1 ? "running" : "pending";
    description.stage = phase.status == 1 ? snapshot::Stage::kRunning : snapshot::Stage::kPending;
    return description;
  };
  return snapshot::describeSnapshot(snapshot, describer);
}

// The phases that are not in shown must turn up in the count of omitted ones, which is 6 minus the
// size of this list.
struct CapCase {
  int maxPhases;
  std::vector<std::string> shown;  // in the order of their samples
};

// Only the cap is printed, as it tells the cases apart.
void PrintTo(const CapCase& row, std::ostream* out) { *out << row.maxPhases; }

class Cap : public ::testing::TestWithParam<CapCase> {};

// Top-level, running and active phases first, then the others, each in
// chain order; the samples in chain order, and the rest counted.
TEST_P(Cap, ShowsTheImportantPhasesFirstInChainOrder) {
  ExpositionOptions options;
  options.maxPhases = GetParam().maxPhases;
  // With a cap of 5, the four important phases leave one place, which goes to p1, and the samples
  // still run p0, p1, p3, p4, p5. With a cap of 3, the active p5 is left out: among the important
  // phases it is chain order that decides, and p0, p3 and p4 come before it.
  const std::string out = renderMetrics(cappedChain(), {}, kText, options);
  std::vector<std::string> shown;
  // Each phase shown has one sample in this family, so its samples list the phases shown.
  for (const std::string& sample : samplesOf(out, "vorpa_phase_active")) {
    // The sample begins with {phase=" which is 8 characters, so the name runs from there to the
    // next quote.
    shown.push_back(sample.substr(8, sample.find('"', 8) - 8));
  }
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(samplesOf(out, "vorpa_watch_phases_omitted"),
            std::vector<std::string>{" " + std::to_string(6 - GetParam().shown.size())});
  // Counts the whole chain whatever the cap, even when no phase is shown.
  EXPECT_EQ(samplesOf(out, "vorpa_phases"), std::vector<std::string>{" 6"});
}

// Covers both ends as well: 0 shows no phase at all, and a cap beyond the chain's length shows
// every phase and omits none.
INSTANTIATE_TEST_SUITE_P(Limits, Cap,
                         ::testing::Values(CapCase{0, {}}, CapCase{1, {"p0"}},
                                           CapCase{3, {"p0", "p3", "p4"}},
                                           CapCase{4, {"p0", "p3", "p4", "p5"}},
                                           CapCase{5, {"p0", "p1", "p3", "p4", "p5"}},
                                           CapCase{6, {"p0", "p1", "p2", "p3", "p4", "p5"}},
                                           CapCase{1000, {"p0", "p1", "p2", "p3", "p4", "p5"}}));

// The current text only when asked for, and only the active phase's.
TEST(RenderMetrics, ShowsTheActivePhasesTextOnlyWhenAsked) {
  // The default options leave the text out, so a host has to ask for it to be exposed.
  EXPECT_EQ(renderMetrics(smallSnapshot(), {}, kText).find("text_info"), std::string::npos);
  ExpositionOptions options;
  options.exposeCurrentText = true;
  const std::string text = renderMetrics(smallSnapshot(), {}, kText, options);
  // The active phase is file, with the text "b.bin"; the "a.bin" of its parent must not appear.
  EXPECT_NE(text.find("# TYPE vorpa_phase_text_info gauge\n"
                      "vorpa_phase_text_info{phase=\"file\",parent=\"hash\",value=\"b.bin\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(samplesOf(text, "vorpa_phase_text_info").size(), 1u);
  const std::string open = renderMetrics(smallSnapshot(), {}, kOpen, options);
  // In OpenMetrics the TYPE line names an info family without the _info that its sample ends in;
  // the text format calls the same thing a gauge under its full name. The family is the last one,
  // straight before "# EOF".
  EXPECT_NE(open.find("# TYPE vorpa_phase_text info\n"
                      "vorpa_phase_text_info{phase=\"file\",parent=\"hash\",value=\"b.bin\"} 1\n"
                      "# EOF\n"),
            std::string::npos)
      << open;
}

// Holds nothing but the format. Tests on it may stand below the instantiation too, since
// GoogleTest combines the two only when the run starts.
class Formats : public ::testing::TestWithParam<MetricsFormat> {};

TEST_P(Formats, NoTextOrLabelBreaksALine) {
  snapshot::testing::SampleChain sample;
  // Both values hold characters that would break a line or a label: a quote, a backslash and a
  // newline in the first, and a byte that is not UTF-8 and a carriage return in the second.
  const Labels labels = {{"job", "job\"\\\n<x>"}, {"zone", "\xfe\r\n"}};
  ExpositionOptions options;
  options.exposeCurrentText = true;
  const std::string out =
      renderMetrics(snapshot::describeSnapshot(snapshot::takeSnapshot(sample.registry),
                                               snapshot::testing::sampleDescriber()),
                    labels, GetParam(), options);
  EXPECT_TRUE(snapshot::isValidUtf8(out));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  // What the labels must become: the quote, backslash and newline are escaped, the bad byte is
  // replaced by U+FFFD, and the carriage return is spelled out as \x0d with its backslash doubled
  // by the label escaping.
  const std::string constant = "{job=\"job\\\"\\\\\\n<x>\",zone=\"\xef\xbf\xbd\\\\x0d\\n\"";
  int samples = 0;
  for (const std::string& line : linesOf(out)) {
    // Skips HELP, TYPE and UNIT lines as well as "# EOF", so that only samples are counted.
    if (line.rfind("# ", 0) == 0) continue;
    ++samples;
    // The cast matters where char is signed: the bytes of UTF-8 text above 0x7f would otherwise be
    // negative and fail the comparison.
    for (const char c : line) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20) << line;
    // The constant labels stand first inside the braces, in the order given, on every sample. A
    // raw newline in any text would split its line in two and break this check or the count below.
    EXPECT_EQ(line.compare(line.find('{'), constant.size(), constant), 0) << line;
  }
  // 2 for the chain; totals and processed counts of scan, hash and file;
  // 4 states of each of 4 phases; 4 active; scan's and the pending
  // phase's end are not seen (no tracker), nor any start; sample_files of
  // scan and hash, sample_read_bytes of both; the active phase's text.
  EXPECT_EQ(samples, 2 + 6 + 16 + 4 + 2 + 2 + 1);
}

TEST_P(Formats, ShowsTheChainsFamiliesForAnEmptyChainWithoutLabels) {
  const std::string out = renderMetrics(snapshot::DescribedSnapshot(), {}, GetParam());
  // The newline in front makes sure that the name starts its line and is not the end of a longer
  // one.
  EXPECT_NE(out.find("\nvorpa_phases 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nvorpa_watch_phases_omitted 0\n"), std::string::npos) << out;
  // With no labels the braces are left out altogether, not written as an empty pair.
  EXPECT_EQ(out.find('{'), std::string::npos);
  // The space after each name stands for its end, so that a longer family name does not pass for
  // it.
  for (const char* family :
       {"vorpa_phase_state ", "vorpa_phase_active ", "vorpa_phase_started_timestamp_seconds ",
        "vorpa_phase_finished_timestamp_seconds "}) {
    EXPECT_NE(out.find(std::string("# TYPE ") + family), std::string::npos) << family;
  }
  // With neither phases nor host fields, the finished times are the last family, and the text
  // format ends with its bare TYPE line.
  EXPECT_EQ(linesOf(out).back(),
            GetParam() == kOpen ? "# EOF" : "# TYPE vorpa_phase_finished_timestamp_seconds gauge");
}

TEST_P(Formats, FieldValuesReadBackExactly) {
  // Picked for the edges of a double: 0.1 and 1/3 have no exact binary form, 5e-324 is the
  // smallest value above zero, 2.0e-308 lies below the normal range, and 123456789012345680 is a
  // whole number beyond 2^53.
  const std::vector<double> values = {0.1,
                                      1.0 / 3,
                                      -2.5,
                                      5e-324,
                                      std::numeric_limits<double>::max(),
                                      2.0e-308,
                                      123456789012345680.0,
                                      -0.0};
  std::vector<snapshot::PhaseDescription> descriptions;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The phases share a name, so the samples are matched to the values by their order, which is
    // that of the chain.
    descriptions.push_back(counting("p", {}));
    descriptions.back().fields = {{"k", "host_value", "", "h", values[i]}};
  }
  const std::string out =
      renderMetrics(describedAs(descriptions, std::vector<int>(values.size(), -1)), {}, GetParam());
  const std::vector<std::string> samples = samplesOf(out, "host_value");
  // Stops the test here if a sample is missing, since the loop below indexes samples by the
  // values' count.
  ASSERT_EQ(samples.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string number = samples[i].substr(samples[i].rfind(' ') + 1);
    // Compares exactly and not within a tolerance: the text must have enough digits to give back
    // the very same double.
    EXPECT_EQ(std::strtod(number.c_str(), nullptr), values[i]) << number;
    // The largest double, 1.7976931348623157e+308, takes just 23 characters; padding to a fixed
    // number of digits would go past that.
    EXPECT_LE(number.size(), 23u) << number;  // no fixed padding
  }
}

// A snapshot followed renders as the same one tracked: the long chain
// (hostile texts, fields, parents) twice, for rates and times, under a cap
// that leaves most of it out, and the sample chain whole.
TEST_P(Formats, TrackedSnapshotRendersAsItsDescribedOne) {
  const snapshot::Describer describer = snapshot::testing::sampleDescriber();
  ExpositionOptions options;
  options.exposeCurrentText = true;
  // The chain has far more phases than this, so both ways of rendering also have to agree on which
  // ones to leave out.
  options.maxPhases = 40;
  testing::LongChain chain(300);
  // Each way has a tracker of its own, because a tracker keeps state from one snapshot to the
  // next. Both are fed the same snapshots in the same order, so any difference in the output comes
  // from the rendering path.
  snapshot::PhaseTracker tracking;
  snapshot::PhaseTracker following;
  for (int second = 1; second <= 2; ++second) {
    snapshot::Snapshot taken = snapshot::takeSnapshot(chain.registry);
    // Replaces the clock's time with whole seconds, 1 and 2, so that the two snapshots lie exactly
    // one second apart on every run.
    taken.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(second));
    // Takes effect in the next snapshot, as this one is already taken: the second round sees 350,
    // and the 450 set at its end is not rendered.
    chain.moving->setNumProcessed(250 + 100 * second);
    EXPECT_EQ(renderMetricFamilies(following.follow(taken, describer), describer, {{"job", "j"}},
                                   GetParam(), options),
              renderMetricFamilies(tracking.track(taken, describer), {{"job", "j"}}, GetParam(),
                                   options));
  }
  snapshot::testing::SampleChain sample;
  const snapshot::Snapshot taken = snapshot::takeSnapshot(sample.registry);
  // The trackers go on from the long chain to this unrelated one, so they must also agree after
  // the chain has changed. The options are the defaults here, without the cap of 40.
  EXPECT_EQ(renderMetricFamilies(following.follow(taken, describer), describer, {}, GetParam()),
            renderMetricFamilies(tracking.track(taken, describer), {}, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Both, Formats, ::testing::Values(kText, kOpen),
                         [](const ::testing::TestParamInfo<MetricsFormat>& param) {
                           // The printer's text becomes part of the test's name, so it may hold
                           // only letters, digits and underscores.
                           return ::testing::PrintToString(param.param);
                         });

struct EscapeCase {
  std::string text;
  std::string shown;  // between the quotes of phase="...", in the text format
};

// Prints the text with its control characters escaped, so that a failing case does not send them
// to the terminal.
void PrintTo(const EscapeCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.text);
}

class LabelValue : public ::testing::TestWithParam<EscapeCase> {};

// A name is shown as visibleUtf8() gives it, escaped for the quotes: no
// control but newline survives, and that as the format's \n.
TEST_P(LabelValue, ShowsTheVisibleRepairedText) {
  // The hostile text is the phase's name, and a count of 1 file gives it one sample in the family
  // searched below.
  const std::string out =
      renderMetrics(describedAs({counting(GetParam().text, {"files", 0})}, {1}), {}, kText);
  const std::string start = "vorpa_phase_expected_files{phase=\"";
  const std::size_t at = out.find(start);
  ASSERT_NE(at, std::string::npos) << out;
  const std::size_t from = at + start.size();
  // Looks for the quote together with the ,parent= after it, because an escaped quote within the
  // name would end the search too early.
  EXPECT_EQ(out.substr(from, out.find("\",parent=", from) - from), GetParam().shown);
}

// There are two steps: a control byte is first spelled out as \x and two digits, and then that
// backslash is doubled for the label. So ESC ends up with two backslashes before x1b, and a real
// newline stays distinct from a backslash followed by n. An incomplete UTF-8 sequence gives one
// U+FFFD for each of its bytes and does not swallow the quote or backslash after it.
INSTANTIATE_TEST_SUITE_P(
    Names, LabelValue,
    ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"\\", "\\\\"},
                      EscapeCase{"\"", "\\\""}, EscapeCase{"\n", "\\n"}, EscapeCase{"\\n", "\\\\n"},
                      // ESC, BEL, DEL, CSI (U+009B) and a bad byte.
                      EscapeCase{"\x1b[2J\a\x7f\xc2\x9b\xff",
                                 "\\\\x1b[2J\\\\x07\\\\x7f\\\\xc2\\\\x9b\xef\xbf\xbd"},
                      EscapeCase{"\r\t", "\\\\x0d\\\\x09"},
                      EscapeCase{"caf\xc3\xa9", "caf\xc3\xa9"},
                      EscapeCase{"\xe6\x97\"", "\xef\xbf\xbd\xef\xbf\xbd\\\""},
                      EscapeCase{"\xc3\\", "\xef\xbf\xbd\\\\"}));

// A host's HELP text gets the same treatment, in both formats.
TEST(RenderMetrics, EscapesAHostsHelpText) {
  snapshot::PhaseDescription description = counting("p", {});
  description.fields = {{"k", "host_x", "", "a\x1b\n\"b\"\\", 1}};
  const snapshot::DescribedSnapshot described = describedAs({description}, {-1});
  // The text format leaves double quotes in HELP as they are, and OpenMetrics escapes them; ESC,
  // newline and backslash come out alike in both. The newline that ends the search string makes
  // sure that nothing follows the help text.
  EXPECT_NE(renderMetrics(described, {}, kText).find("# HELP host_x a\\\\x1b\\n\"b\"\\\\\n"),
            std::string::npos);
  EXPECT_NE(renderMetrics(described, {}, kOpen).find("# HELP host_x a\\\\x1b\\n\\\"b\\\"\\\\\n"),
            std::string::npos);
}

// ---- the writer's parts, and the server's families written with them ---

TEST(AppendNumber, WritesWholeNumbersWholeAndTheRestInTheShortestForm) {
  // A whole number up to 2^53 is written digit by digit, so 1e6 is 1000000 and not 1e+06. Past
  // that, 1e300 takes the short form with an exponent. The values that are not finite have the
  // spelling Prometheus uses.
  const std::pair<double, const char*> cases[] = {
      {10, "10"},
      {1e6, "1000000"},
      {-3, "-3"},
      {0, "0"},
      {0.005, "0.005"},
      {2.5, "2.5"},
      {9007199254740992.0, "9007199254740992"},  // 2^53, the last exact integer
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& [value, written] : cases) {
    // Starts with some text to show that the number is added to the end and replaces nothing.
    std::string out = "x ";
    appendNumber(out, value);
    EXPECT_EQ(out, std::string("x ") + written);
  }
}

TEST_P(Formats, ServerStatsWriteSecondsWithTheirUnitAndWholeSecondsWhole) {
  ServerStats stats;
  // 10 s is above the bound of 5 and 0.5 s is below it. As buckets are cumulative, le="5" counts 1
  // and le="+Inf" counts 2; the sum is 10.5.
  stats.answered(200, 10.0);
  stats.answered(404, 0.5);
  stats.snapshotTaken(10.0);
  const std::string out = stats.render(GetParam());
  const bool open = GetParam() == kOpen;
  // The snapshot's sum must read 10 and not 10.0, while the requests' sum keeps its fraction.
  for (const char* line : {
           "vorpa_watch_requests_total{code=\"200\"} 1",
           "vorpa_watch_requests_total{code=\"404\"} 1",
           "vorpa_watch_request_duration_seconds_bucket{le=\"5\"} 1",
           "vorpa_watch_request_duration_seconds_bucket{le=\"+Inf\"} 2",
           "vorpa_watch_request_duration_seconds_sum 10.5",
           "vorpa_watch_request_duration_seconds_count 2",
           "vorpa_watch_snapshot_seconds_sum 10",
           "vorpa_watch_snapshot_seconds_count 1",
       }) {
    EXPECT_NE(out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << out;
  }
  // OpenMetrics names a counter's family without the _total that its samples end in; the text
  // format uses the full name in both places.
  const std::string requests = open ? "vorpa_watch_requests" : "vorpa_watch_requests_total";
  EXPECT_NE(out.find("# TYPE " + requests + " counter\n"), std::string::npos) << out;
  for (const std::string family :
       {"vorpa_watch_request_duration_seconds", "vorpa_watch_snapshot_seconds"}) {
    // Ties the UNIT line to the format: it must be there in OpenMetrics and must not be there in
    // the text format.
    EXPECT_EQ(out.find("# UNIT " + family + " seconds\n") != std::string::npos, open) << out;
  }
  EXPECT_EQ(out.find("# UNIT vorpa_watch_requests"), std::string::npos) << out;
  // The end mark is left to whoever joins these metrics to others, as nothing may follow it.
  EXPECT_EQ(out.find("# EOF"), std::string::npos) << out;
}

// Prometheus reads a bucket's le as "at most": a request that took exactly
// a bound counts in that bucket, not only in the next.
TEST(ServerStats, CountsARequestOnABucketsBoundInThatBucket) {
  const std::string bucket = "vorpa_watch_request_duration_seconds_bucket";
  std::vector<std::string> bounds;
  // Reads the bounds from the output of an unused ServerStats, so the test follows them when they
  // change. This needs every bucket to be written even while its count is 0.
  for (const std::string& sample : samplesOf(ServerStats().render(kText), bucket)) {
    const std::size_t quote = sample.find('"') + 1;
    bounds.push_back(sample.substr(quote, sample.find('"', quote) - quote));
  }
  ASSERT_EQ(bounds.back(), "+Inf");
  // +Inf is no bound that a request could take exactly, so it is dropped from the list here and
  // added back as the + 1 below.
  bounds.pop_back();
  ASSERT_FALSE(bounds.empty());
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    ServerStats stats;
    // Parses the printed bound back, so the duration equals the bound only if the text gives back
    // the same double.
    stats.answered(200, std::strtod(bounds[i].c_str(), nullptr));
    const std::vector<std::string> counts = samplesOf(stats.render(kText), bucket);
    ASSERT_EQ(counts.size(), bounds.size() + 1);
    for (std::size_t j = 0; j < bounds.size(); ++j) {
      // Buckets are cumulative: a request on bound i counts in bucket i and in all the larger
      // ones. For i = 2 the counts are 0, 0, 1, 1 and so on; counting with "less than" would put a
      // 0 at j = i.
      EXPECT_EQ(counts[j], "{le=\"" + bounds[j] + "\"} " + (j < i ? "0" : "1"))
          << "a request of " << bounds[i] << " s";
    }
  }
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
