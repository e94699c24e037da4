// SPDX-License-Identifier: MIT
#include "vorpa/watch/negotiation.h"

#include <cstddef>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "format_printer.h"

namespace vorpa {
namespace watch {
namespace {

// Checks how negotiateFormat() picks between the Prometheus text format and OpenMetrics from an
// Accept header. A table of headers with the expected format drives one test, covering versions,
// weights, wildcards, spacing, letter case and malformed input. A last test feeds it a very long
// header of separators. Text is the answer whenever OpenMetrics is not clearly asked for.
struct AcceptCase {
  const char* accept;
  MetricsFormat format;
};

// GoogleTest would otherwise print the struct's bytes, padding included.
void PrintTo(const AcceptCase& row, std::ostream* out) { *out << '"' << row.accept << '"'; }

class Negotiate : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(Negotiate, PicksOpenMetricsOnlyWhenPreferred) {
  // The header is printed on failure, since the rows have no names of their own.
  EXPECT_EQ(negotiateFormat(GetParam().accept), GetParam().format) << GetParam().accept;
}

constexpr MetricsFormat kText = MetricsFormat::kPrometheusText;
constexpr MetricsFormat kOpen = MetricsFormat::kOpenMetrics;

// A range without a weight counts as 1, so in the first row OpenMetrics at 1 beats text/plain at
// 0.5. Equal weights go to text, as with 0.5 against 0.5. A range with an unsupported version is
// passed over without spoiling the rest: version 2.0.0 followed by a plain range at 0.3 still
// gives OpenMetrics.
INSTANTIATE_TEST_SUITE_P(
    Headers, Negotiate,
    ::testing::Values(
        // What Prometheus 2.42 sends, and what older scrapers send.
        AcceptCase{"application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                   "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
                   kOpen},
        AcceptCase{"text/plain;version=0.0.4;q=1,*/*;q=0.1", kText}, AcceptCase{"", kText},
        AcceptCase{"*/*", kText}, AcceptCase{"application/openmetrics-text", kOpen},
        AcceptCase{"application/openmetrics-text;version=0.0.1", kOpen},
        AcceptCase{"application/openmetrics-text; version=\"1.0.0\"", kOpen},
        AcceptCase{"application/openmetrics-text;version=1.1", kOpen},
        AcceptCase{"application/openmetrics-text;version=\"\"", kOpen},
        AcceptCase{"application/openmetrics-text;version=2.0.0", kText},
        AcceptCase{"application/openmetrics-text;version=10.0.0", kText},
        AcceptCase{"application/openmetrics-text;version=0.0.2", kText},
        AcceptCase{"application/openmetrics-text;version=2.0.0,application/openmetrics-text;q=0.3",
                   kOpen},
        AcceptCase{"  Application/OpenMetrics-Text ; Q=0.9 , TEXT/PLAIN ; q=0.8", kOpen},
        AcceptCase{"application/openmetrics-text; q = 0.5 ,text/plain;q=0.4", kOpen},
        // Weights: OpenMetrics must be above every text range.
        AcceptCase{"application/openmetrics-text;q=0.5,text/plain;q=0.6", kText},
        AcceptCase{"application/openmetrics-text;q=0.5,text/plain;q=0.5", kText},
        AcceptCase{"application/openmetrics-text;q=0.5,text/*;q=0.7", kText},
        AcceptCase{"application/openmetrics-text;q=0.2,*/*;q=0.1", kOpen},
        AcceptCase{"application/openmetrics-text;q=0.2,*/*;q=0.3", kText},
        AcceptCase{"application/openmetrics-text;q=1,text/plain;q=0.9", kOpen},
        AcceptCase{"text/plain;q=0.1,application/openmetrics-text;q=0.2", kOpen},
        AcceptCase{"application/openmetrics-text;q=0", kText},
        AcceptCase{"application/json,application/openmetrics-text;q=0.001", kOpen},
        // A weight that cannot be read leaves its range out.
        AcceptCase{"application/openmetrics-text;q=abc", kText},
        AcceptCase{"application/openmetrics-text;q=1.5", kText},
        AcceptCase{"application/openmetrics-text;q=-1", kText},
        AcceptCase{"application/openmetrics-text;q=nan", kText},
        AcceptCase{"application/openmetrics-text;q=0.9;q", kText},
        AcceptCase{"application/openmetrics-text;q=0.5x", kText},
        AcceptCase{",,;;==,;q=,=;", kText}, AcceptCase{"application/openmetrics-text,,,", kOpen},
        AcceptCase{"application/openmetrics-textual", kText}));

TEST(NegotiateFormat, ReadsAHugeJunkHeaderInOnePass) {
  // One MiB, long enough that work growing with the square of the length would be plainly
  // noticeable.
  std::string accept(1 << 20, ';');
  // Every third byte becomes = or , in turn: = at 0, a comma at 3, = at 6. The header is thus a
  // mass of empty ranges and parameters, none of which names a format.
  for (std::size_t i = 0; i < accept.size(); i += 3) accept[i] = i % 2 == 0 ? '=' : ',';
  EXPECT_EQ(negotiateFormat(accept), kText);
  // The leading comma ends the last junk range, so this one stands alone and must still be found
  // at the very end.
  accept += ",application/openmetrics-text";
  EXPECT_EQ(negotiateFormat(accept), kOpen);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
