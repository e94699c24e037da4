// SPDX-License-Identifier: MIT
#include "vorpa/watch/labels.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace vorpa {
namespace watch {
namespace {

// Runs checkLabels over a table of label lists, one GoogleTest case to a row. A row with an empty
// complaint expects an empty answer, which means accepted; otherwise the answer must contain the
// fragment, so the rest of its wording may change. Each test is named after its row's what, so a
// new row needs one of its own.
struct LabelsCase {
  const char* what;
  Labels labels;
  // A fragment of the complaint, empty when the labels are accepted.
  std::string complaint;
};

// GoogleTest would otherwise print the struct's bytes, padding included.
void PrintTo(const LabelsCase& row, std::ostream* out) { *out << row.what; }

class CheckLabels : public ::testing::TestWithParam<LabelsCase> {};

TEST_P(CheckLabels, AcceptsOrNamesTheFirstBadLabel) {
  const LabelsCase& c = GetParam();
  const std::string complaint = checkLabels(c.labels);
  if (c.complaint.empty()) {
    EXPECT_EQ(complaint, "") << c.what;
  } else {
    EXPECT_NE(complaint.find(c.complaint), std::string::npos) << c.what << ": " << complaint;
  }
}

// A name takes ASCII letters, digits and underscores, with no digit first, while a value may hold
// any bytes. The exposition's own names are refused only in their exact case, and a repeat is
// found even when the two labels are not neighbours.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckLabels,
    ::testing::Values(
        LabelsCase{"none", {}, ""},
        LabelsCase{"any value", {{"job", "\"\\\n\xff"}, {"_x9", ""}, {"Z", "z"}}, ""},
        LabelsCase{"one underscore", {{"_job", "a"}}, ""},
        LabelsCase{"empty name", {{"", "a"}}, "\"\""},
        LabelsCase{"leading digit", {{"9job", "a"}}, "9job"},
        LabelsCase{"dash", {{"job-name", "a"}}, "job-name"},
        LabelsCase{"colon", {{"job:name", "a"}}, "job:name"},
        LabelsCase{"non-ASCII", {{"j\xc3\xb3", "a"}}, "j\xc3\xb3"},
        LabelsCase{"reserved", {{"__name__", "a"}}, "__"},
        LabelsCase{"phase", {{"phase", "a"}}, "\"phase\""},
        LabelsCase{"parent", {{"parent", "a"}}, "parent"},
        LabelsCase{"state", {{"vorpa_phase_state", "a"}}, "vorpa_phase_state"},
        LabelsCase{"job state", {{"vorpa_job_state", "a"}}, "vorpa_job_state"},
        LabelsCase{"value", {{"value", "a"}}, "\"value\""},
        LabelsCase{"own name, other case", {{"Phase", "a"}, {"VALUE", "b"}}, ""},
        // Names the exposition no longer gives itself.
        LabelsCase{"old names", {{"position", "a"}, {"id", "b"}, {"index", "c"}}, ""},
        LabelsCase{"twice", {{"job", "a"}, {"host", "b"}, {"job", "c"}}, "more than once"},
        LabelsCase{"first bad one", {{"ok", "a"}, {"bad-", "b"}, {"__x", "c"}}, "bad-"}),
    [](const ::testing::TestParamInfo<LabelsCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c != '\0'; ++c) {
        // GoogleTest wants only letters, digits and underscores in a name, so "non-ASCII" becomes
        // non_ASCII; rows that differ only in other characters would clash. The cast is needed
        // because isalnum is undefined for a negative char.
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace watch
}  // namespace vorpa
