// SPDX-License-Identifier: MIT
#include "report/demo_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_job.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/watch/exposition.h"

namespace demo {
namespace {

using vorpa::snapshot::Stage;

// Rows like this set out what the sample job's phases should look like once described. fieldsOf
// flattens a phase's fields into strings of the same form, so that one vector comparison checks
// key, value, metric, unit and order together. An empty unit still leaves the space before it,
// which is why some expected strings end in a blank.
struct Expected {
  const char* name;
  const char* state;
  Stage stage;
  const char* unit;
  std::vector<std::string> fields;  // "key=value metric unit"
};

// The cast to long long keeps decimals out of the text, so a value prints as "files=20". A field
// with neither metric nor unit keeps both separators and ends in two spaces.
std::vector<std::string> fieldsOf(const vorpa::snapshot::PhaseDescription& description) {
  std::vector<std::string> fields;
  for (const vorpa::snapshot::Field& field : description.fields) {
    fields.push_back(field.key + "=" + std::to_string(static_cast<long long>(field.value)) + " " +
                     field.metric + " " + field.unit);
    // Help and metric go together: a field has both or neither. A mismatch is reported under the
    // field's key and the loop goes on.
    EXPECT_EQ(field.help.empty(), field.metric.empty()) << field.key;
  }
  return fields;
}

// The sample job, in chain order: each phase named and counted as the job
// made it, bytes as bytes, with the demo's fields as its metrics.
TEST(DemoFeed, DescribesEachPhaseWithTheDemosMetrics) {
  const SampleJob sample;
  const vorpa::snapshot::DescribedSnapshot described = sample.described();
  const std::vector<Expected> expected = {
      {"scan",
       "finished",
       Stage::kEnded,
       "files",
       {"files=20 vorpa_demo_files ", "errors=0 vorpa_demo_errors ",
        "found_bytes=4194304 vorpa_demo_found_bytes bytes"}},
      {"hash",
       "running",
       Stage::kRunning,
       "bytes",
       {"files=7 vorpa_demo_files ", "errors=1 vorpa_demo_errors ",
        "read_bytes=1048576 vorpa_demo_read_bytes bytes"}},
      {"verify", "pending", Stage::kPending, "bytes", {}},
      {"manifest", "pending", Stage::kPending, "files", {}},
      {"hash-file",
       "running",
       Stage::kRunning,
       "bytes",
       {"files=0 vorpa_demo_files ", "errors=0 vorpa_demo_errors ",
        "read_bytes=524288 vorpa_demo_read_bytes bytes"}}};
  // This must stop the test on a mismatch, because the loop and the checks after it index phases
  // by the table's positions, up to 4.
  ASSERT_EQ(described.phases.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const vorpa::snapshot::PhaseDescription& description = described.phases[i].description;
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(description.name, expected[i].name);
    EXPECT_EQ(description.state, expected[i].state);
    EXPECT_EQ(description.stage, expected[i].stage);
    EXPECT_EQ(description.unit.name, expected[i].unit);
    EXPECT_EQ(description.unit.shift, 0);
    EXPECT_EQ(fieldsOf(description), expected[i].fields);
  }
  EXPECT_EQ(described.phases[0].description.currentText, SampleJob::kScanText);
  EXPECT_EQ(described.phases[4].description.currentText, SampleJob::kHashText);
  // Position 1 is the "hash" row of the table, so "hash-file" must be reported as its child.
  EXPECT_EQ(described.snapshot.phases[4].parentPosition, 1);
}

// A field of a key the demo does not know stays in JSON only.
TEST(DemoFeed, LeavesOtherFieldsWithoutAMetric) {
  TestJob test;
  vorpa::Phase scan = test.job().phase(kScanPhase, filesUnit());
  scan.setField("depth", 3);
  scan.setField(kErrorsField, 2);
  const vorpa::snapshot::DescribedSnapshot described = test.described();
  ASSERT_EQ(described.phases.size(), 1U);
  // "depth" keeps its key and value but has an empty metric and unit, hence the two trailing
  // spaces.
  EXPECT_EQ(fieldsOf(described.phases[0].description),
            (std::vector<std::string>{"depth=3  ", "errors=2 vorpa_demo_errors "}));
}

// /metrics and the push: the demo's families with their help, and a
// verify of more bytes than an int holds counted as bytes all the same.
TEST(DemoFeed, ExportsTheDemosMetricsInBytes) {
  TestJob test;
  // 6000 MiB is 6291456000 bytes, and half of it, 3145728000, is also past the 2147483647 that a
  // 32-bit int can hold.
  constexpr std::uint64_t kBytes = std::uint64_t{6000} * kMib;
  vorpa::Phase verify = test.job().phase(kVerifyPhase, vorpa::Unit::bytes(), kBytes);
  verify.set(kBytes / 2);
  showFigures(verify, 3, 0, kReadBytesField, kBytes / 2);
  // Aborting before the snapshot is taken is what makes the state line read "aborted".
  verify.abort();
  const std::string out = vorpa::watch::renderMetrics(test.described(), {},
                                                      vorpa::watch::MetricsFormat::kPrometheusText);
  const char* const readHelp =
      "# HELP vorpa_demo_read_bytes Bytes the phase read, or covered by their stamps when "
      "verifying by stamps.\n";
  // Each line is searched for on its own, so neither the order nor other output matters. The
  // closing newline pins the end of the value: "3\n" does not match a count of 30.
  for (const char* line :
       {"vorpa_phase_expected_bytes{phase=\"verify\",parent=\"\"} 6291456000\n",
        "vorpa_phase_state{phase=\"verify\",parent=\"\",vorpa_phase_state=\"aborted\"} 1\n",
        readHelp, "vorpa_demo_read_bytes{phase=\"verify\",parent=\"\"} 3145728000\n",
        "vorpa_demo_files{phase=\"verify\",parent=\"\"} 3\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  }
}

}  // namespace
}  // namespace demo
