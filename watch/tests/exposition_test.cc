#include "vorpa/watch/exposition.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample_chain.h"
#include "vorpa/watch/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

// ---- negotiateFormat -------------------------------------------------------

struct AcceptCase {
  const char* accept;
  MetricsFormat format;
};

// GoogleTest would otherwise print the struct's bytes, padding included.
void PrintTo(const AcceptCase& row, std::ostream* out) { *out << '"' << row.accept << '"'; }

class Negotiate : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(Negotiate, PicksOpenMetricsOnlyWhenPreferred) {
  EXPECT_EQ(negotiateFormat(GetParam().accept), GetParam().format) << GetParam().accept;
}

constexpr MetricsFormat kText = MetricsFormat::kPrometheusText;
constexpr MetricsFormat kOpen = MetricsFormat::kOpenMetrics;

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
  std::string accept(1 << 20, ';');
  for (std::size_t i = 0; i < accept.size(); i += 3) accept[i] = i % 2 == 0 ? '=' : ',';
  EXPECT_EQ(negotiateFormat(accept), kText);
  accept += ",application/openmetrics-text";
  EXPECT_EQ(negotiateFormat(accept), kOpen);
}

TEST(ContentType, NamesTheFormatAndItsVersion) {
  EXPECT_STREQ(contentType(kText), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_STREQ(contentType(kOpen), "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

// ---- renderMetrics ---------------------------------------------------------

// Two phases, the second nested in the first and active, with a field of
// every kind.
Snapshot smallSnapshot() {
  Snapshot snapshot;
  PhaseSnapshot& top = snapshot.phases.emplace_back();
  top.position = 0;
  top.id = 3;
  top.status = 1;
  top.total = 10;
  top.processed = 4;
  top.ints = {-7};
  top.doubles = {std::nan(""),
                 std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(),
                 0.1,
                 1e21,
                 100};
  top.texts = {"a\"b\\c\nd", "\xff"};
  PhaseSnapshot& nested = snapshot.phases.emplace_back();
  nested.position = 1;
  nested.parentPosition = 0;
  snapshot.activePosition = 1;
  return snapshot;
}

const char kSmallText[] =
    R"(# HELP vorpa_phases Number of phases in the chain.
# TYPE vorpa_phases gauge
vorpa_phases{job="j\"\n"} 2
# HELP vorpa_phase_expected Total count the phase expects to process; absent while never set.
# TYPE vorpa_phase_expected gauge
vorpa_phase_expected{job="j\"\n",position="0",id="3",parent=""} 10
# HELP vorpa_phase_processed Processed count of the phase; absent while never set.
# TYPE vorpa_phase_processed gauge
vorpa_phase_processed{job="j\"\n",position="0",id="3",parent=""} 4
# HELP vorpa_phase_status Public status of the phase.
# TYPE vorpa_phase_status gauge
vorpa_phase_status{job="j\"\n",position="0",id="3",parent=""} 1
vorpa_phase_status{job="j\"\n",position="1",id="19",parent="0"} 5
# HELP vorpa_phase_active 1 for the active phase, else 0.
# TYPE vorpa_phase_active gauge
vorpa_phase_active{job="j\"\n",position="0",id="3",parent=""} 0
vorpa_phase_active{job="j\"\n",position="1",id="19",parent="0"} 1
# HELP vorpa_phase_int Int field of the phase, by index.
# TYPE vorpa_phase_int gauge
vorpa_phase_int{job="j\"\n",position="0",id="3",parent="",index="0"} -7
# HELP vorpa_phase_double Double field of the phase, by index.
# TYPE vorpa_phase_double gauge
vorpa_phase_double{job="j\"\n",position="0",id="3",parent="",index="0"} NaN
vorpa_phase_double{job="j\"\n",position="0",id="3",parent="",index="1"} +Inf
vorpa_phase_double{job="j\"\n",position="0",id="3",parent="",index="2"} -Inf
vorpa_phase_double{job="j\"\n",position="0",id="3",parent="",index="3"} 0.1
vorpa_phase_double{job="j\"\n",position="0",id="3",parent="",index="4"} 1e+21
vorpa_phase_double{job="j\"\n",position="0",id="3",parent="",index="5"} 100
)";

const char kTextInfoHelp[] =
    R"(1 for each text field of the phase, by index; "value" is the text, U+FFFD for each byte that is not UTF-8.)";

const char kTextInfoSamples[] =
    R"(vorpa_phase_text_info{job="j\"\n",position="0",id="3",parent="",index="0",value="a\"b\\c\nd"} 1
vorpa_phase_text_info{job="j\"\n",position="0",id="3",parent="",index="1",value="�"} 1
)";

TEST(RenderMetrics, WritesTheTextFormat) {
  const std::string expected = std::string(kSmallText) + "# HELP vorpa_phase_text_info " +
                               kTextInfoHelp + "\n# TYPE vorpa_phase_text_info gauge\n" +
                               kTextInfoSamples;
  EXPECT_EQ(renderMetrics(smallSnapshot(), {{"job", "j\"\n"}}, kText), expected);
}

// The same samples; the info family is named without its suffix and typed
// info, HELP escapes its double quotes, and "# EOF" ends it.
TEST(RenderMetrics, WritesOpenMetrics) {
  std::string help = kTextInfoHelp;
  for (std::size_t at = 0; (at = help.find('"', at)) != std::string::npos; at += 2) {
    help.insert(at, "\\");
  }
  const std::string expected = std::string(kSmallText) + "# HELP vorpa_phase_text " + help +
                               "\n# TYPE vorpa_phase_text info\n" + kTextInfoSamples + "# EOF\n";
  EXPECT_EQ(renderMetrics(smallSnapshot(), {{"job", "j\"\n"}}, kOpen), expected);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class Formats : public ::testing::TestWithParam<MetricsFormat> {};

TEST_P(Formats, NoTextOrLabelBreaksALine) {
  testing::SampleChain sample;
  const Labels labels = {{"job", "job\"\\\n<x>"}, {"zone", "\xfe\r\n"}};
  const std::string out = renderMetrics(takeSnapshot(sample.registry), labels, GetParam());
  EXPECT_TRUE(isValidUtf8(out));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  const std::vector<std::string> lines = linesOf(out);
  const std::string constant = "{job=\"job\\\"\\\\\\n<x>\",zone=\"\xef\xbf\xbd\r\\n\"";
  int comments = 0;
  for (const std::string& line : lines) {
    if (line.rfind("# ", 0) == 0) {
      ++comments;
      continue;
    }
    EXPECT_EQ(line.rfind("vorpa_", 0), 0u) << line;
    EXPECT_EQ(line.compare(line.find('{'), constant.size(), constant), 0) << line;
  }
  // 8 families; 1 + 4 phases by 4 gauges, less the pending phase's unset
  // total and processed count, + 3 ints + 3 doubles + 9 texts.
  const int eof = GetParam() == kOpen ? 1 : 0;
  EXPECT_EQ(comments, 16 + eof);
  EXPECT_EQ(lines.size(), 16u + static_cast<unsigned>(eof) + 1 + 16 - 2 + 3 + 3 + 9);
}

TEST_P(Formats, ShowsEveryFamilyForAnEmptyChainWithoutLabels) {
  const std::string out = renderMetrics(Snapshot(), {}, GetParam());
  EXPECT_NE(out.find("\nvorpa_phases 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('{'), std::string::npos);
  const std::vector<std::string> lines = linesOf(out);
  EXPECT_EQ(lines.size(), GetParam() == kOpen ? 18u : 17u);
  EXPECT_EQ(lines.back(), GetParam() == kOpen ? "# EOF" : "# TYPE vorpa_phase_text_info gauge");
}

TEST_P(Formats, DoublesReadBackExactly) {
  Snapshot snapshot;
  PhaseSnapshot& phase = snapshot.phases.emplace_back();
  phase.doubles = {0.1,
                   1.0 / 3,
                   -2.5,
                   5e-324,
                   std::numeric_limits<double>::max(),
                   2.0e-308,
                   123456789012345680.0,
                   -0.0};
  const std::vector<std::string> lines = linesOf(renderMetrics(snapshot, {}, GetParam()));
  std::size_t read = 0;
  for (const std::string& line : lines) {
    if (line.rfind("vorpa_phase_double{", 0) != 0) continue;
    const std::string number = line.substr(line.rfind(' ') + 1);
    ASSERT_LT(read, phase.doubles.size());
    EXPECT_EQ(std::strtod(number.c_str(), nullptr), phase.doubles[read]) << number;
    EXPECT_LE(number.size(), 23u) << number;  // no fixed padding
    ++read;
  }
  EXPECT_EQ(read, phase.doubles.size());
}

INSTANTIATE_TEST_SUITE_P(Both, Formats, ::testing::Values(kText, kOpen),
                         [](const ::testing::TestParamInfo<MetricsFormat>& param) {
                           return param.param == kOpen ? "OpenMetrics" : "Text";
                         });

struct EscapeCase {
  std::string text;
  std::string shown;  // between the quotes of value="..."
};

void PrintTo(const EscapeCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.text);
}

class LabelValue : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LabelValue, IsUtf8WithThreeCharactersEscaped) {
  Snapshot snapshot;
  snapshot.phases.emplace_back().texts = {GetParam().text};
  const std::string out = renderMetrics(snapshot, {}, kText);
  const std::string start = "index=\"0\",value=\"";
  const std::size_t at = out.find(start);
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + start.size();
  EXPECT_EQ(out.substr(from, out.find("\"} 1\n", from) - from), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, LabelValue,
                         ::testing::Values(EscapeCase{"", ""}, EscapeCase{"plain", "plain"},
                                           EscapeCase{"\\", "\\\\"}, EscapeCase{"\"", "\\\""},
                                           EscapeCase{"\n", "\\n"}, EscapeCase{"\\n", "\\\\n"},
                                           EscapeCase{"\r\t\x1b", "\r\t\x1b"},
                                           EscapeCase{"caf\xc3\xa9", "caf\xc3\xa9"},
                                           EscapeCase{"\xe6\x97\"", "\xef\xbf\xbd\xef\xbf\xbd\\\""},
                                           EscapeCase{"\xc3\\", "\xef\xbf\xbd\\\\"}));

}  // namespace
}  // namespace watch
}  // namespace vorpa
