// SPDX-License-Identifier: MIT
#include "report/watch_describer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample_job.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/watch/exposition.h"

namespace demo {
namespace {

using vorpa::snapshot::Stage;

// Checks how a phase row becomes a description, and how that description becomes metrics text. The
// first test compares a whole sample job with a table, row by row; the second builds a single
// aborted row by hand and follows its byte counts through describePhase() and then through the
// rendered exposition. Both flatten the description's fields to "key=value" strings, so one
// comparison covers keys, values and order.
struct Expected {
  const char* name;
  const char* state;
  Stage stage;
  const char* unit;  // empty: not known
  int shift;
  std::vector<std::string> fields;  // "key=value"
};

std::vector<std::string> fieldsOf(const vorpa::snapshot::PhaseDescription& description) {
  std::vector<std::string> fields;
  for (const vorpa::snapshot::Field& field : description.fields) {
    // Without the cast a floating-point value would print with six decimals, "20.000000" instead
    // of "20".
    fields.push_back(field.key + "=" + std::to_string(static_cast<long long>(field.value)));
  }
  return fields;
}

// The sample job: scan finished, hash and a hash-file running, verify
// and manifest pending with nothing published.
TEST(WatchDescriber, NamesStatesUnitsAndFieldsOfEachPhase) {
  const JobView job = sampleJob();
  // Matched to job.phases by index, so the order here is the job's order. The shift is a power of
  // two: 10 means that one count stands for 1024 bytes. The pending verify row has no unit,
  // whereas the verify row in the next test, which has information, counts in bytes.
  const std::vector<Expected> expected = {{"scan",
                                           "finished",
                                           Stage::kEnded,
                                           "files",
                                           0,
                                           {"files=20", "errors=0", "found_bytes=4194304"}},
                                          {"hash",
                                           "running",
                                           Stage::kRunning,
                                           "bytes",
                                           10,
                                           {"files=7", "errors=1", "read_bytes=1048576"}},
                                          {"hash-file",
                                           "running",
                                           Stage::kRunning,
                                           "bytes",
                                           10,
                                           {"files=0", "errors=0", "read_bytes=524288"}},
                                          {"verify", "pending", Stage::kPending, "", 0, {}},
                                          {"manifest", "pending", Stage::kPending, "files", 0, {}}};
  // Fatal, unlike the checks below, because the loop indexes job.phases with the table's size.
  ASSERT_EQ(job.phases.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PhaseRow& row = job.phases[i];
    SCOPED_TRACE(expected[i].name);
    const vorpa::snapshot::PhaseDescription description = describePhase(row, row.decoded);
    EXPECT_EQ(description.name, expected[i].name);
    EXPECT_EQ(description.state, expected[i].state);
    EXPECT_EQ(description.stage, expected[i].stage);
    EXPECT_EQ(description.unit.name, expected[i].unit);
    EXPECT_EQ(description.unit.shift, expected[i].shift);
    EXPECT_EQ(fieldsOf(description), expected[i].fields);
    EXPECT_EQ(description.currentText, row.decoded.info.currentPath);
    // The phase's own clock, which times a phase shorter than a view's tick.
    EXPECT_EQ(description.seconds,
              row.decoded.hasInfo ? std::optional<double>(row.decoded.info.seconds) : std::nullopt);
  }
}

// A hashing phase counts in the unit its information names; an aborted
// one keeps its unit and fields.
TEST(WatchDescriber, CountsBytesByThePublishedShift) {
  PhaseInfo info{3, 0, 20, 5000.0, 0.0, "big.bin"};
  // Total 6000 and processed 5000 are counts of 2^20 bytes, the shift given in info. The parent
  // position -1 becomes the empty parent label in the exposition.
  const PhaseRow row = sampleRow(0, kVerifyId, -1, Vp_Phase::kStatusAborted, 6000, 5000, &info);
  const vorpa::snapshot::PhaseDescription description = describePhase(row, row.decoded);
  EXPECT_EQ(description.state, "aborted");
  // Aborted and finished share this stage; only the state text tells them apart.
  EXPECT_EQ(description.stage, Stage::kEnded);
  EXPECT_EQ(description.unit.name, "bytes");
  EXPECT_EQ(description.unit.shift, 20);
  // 5000 MiB * 1048576 = 5242880000. back() relies on read_bytes being the last field, as in the
  // table above.
  EXPECT_EQ(fieldsOf(description).back(), "read_bytes=5242880000");

  // In the exposition: the total of MiB in bytes, past what an int holds.
  vorpa::snapshot::Snapshot chain;
  chain.phases.push_back(row);
  const std::string out =
      vorpa::watch::renderMetrics(vorpa::snapshot::describeSnapshot(chain, watchDescriber()), {},
                                  vorpa::watch::MetricsFormat::kPrometheusText);
  // 6000 * 1048576 = 6291456000, printed in full digits without an exponent.
  EXPECT_NE(out.find("vorpa_phase_expected_bytes{phase=\"verify\",parent=\"\"} 6291456000\n"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find("vorpa_phase_state{phase=\"verify\",parent=\"\",vorpa_phase_state=\"aborted\"} 1\n"),
      std::string::npos);
  // The same number as in the description's field, now under a metric name with the demo's prefix.
  EXPECT_NE(out.find("vorpa_demo_read_bytes{phase=\"verify\",parent=\"\"} 5242880000\n"),
            std::string::npos);
}

}  // namespace
}  // namespace demo
