// SPDX-License-Identifier: MIT
#include "report/manifest_note.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "vorpa/snapshot/text_columns.h"

namespace demo {
namespace {

struct NoteCase {
  const char* what;
  bool written;
  const char* error;
  bool kept;
  const char* says;  // a part of the line
};

// Named by what, so that gtest prints no bytes of the struct's padding.
void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.what; }

class ManifestNoteTest : public testing::TestWithParam<NoteCase> {};

// Each line says what became of the manifest, in one line of 80 columns
// when the path is short, and keeps a reason's bytes off the terminal.
TEST_P(ManifestNoteTest, SaysWhereItWentInOneShortLine) {
  JobOutcome outcome;
  outcome.manifestWritten = GetParam().written;
  outcome.manifestError = GetParam().error;
  const std::string note = manifestNote(outcome, "\"/m.json\"", GetParam().kept);
  EXPECT_NE(note.find(GetParam().says), std::string::npos) << note;
  ASSERT_FALSE(note.empty());
  EXPECT_EQ(note.back(), '\n');
  EXPECT_EQ(note.find('\n'), note.size() - 1) << note;
  EXPECT_EQ(note.find('\x1b'), std::string::npos) << note;
  EXPECT_LE(vorpa::snapshot::textColumns(note.substr(0, note.size() - 1)), 80) << note;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ManifestNoteTest,
    testing::Values(NoteCase{"Removed", true, "", false,
                             "removed at the end (--manifest FILE keeps it)"},
                    NoteCase{"Kept", true, "", true, "manifest \"/m.json\"\n"},
                    NoteCase{"WrittenNotSynced", true, "not synced: Input/output error", true,
                             "\"/m.json\" written, but not synced"},
                    NoteCase{"NotWritten", false, "No space left on device", true,
                             "\"/m.json\" could not be written: No space left on device"},
                    NoteCase{"ReasonEscaped", false, "\x1b[2J", false, "\\x1b[2J"}),
    [](const testing::TestParamInfo<NoteCase>& test) { return test.param.what; });

}  // namespace
}  // namespace demo
