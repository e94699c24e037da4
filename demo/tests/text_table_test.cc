// SPDX-License-Identifier: MIT
#include "report/text_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "report/summary.h"
#include "sample_job.h"
#include "terminal_safe.h"
#include "terminal_text.h"
#include "vorpa/snapshot/text_columns.h"

namespace demo {
namespace {

using vorpa::snapshot::textColumns;
using vorpa::snapshot::testing::writesNothingToTheTerminal;
using vorpa::term::tests::linesOf;

// Checks how tables are sized, cut down and escaped to fit a width, first on rows made by hand and
// then on the summary of a sample job. renderTable takes the width as an argument, while
// printSummaryTable gets it from COLUMNS, so those tests set the variable before printing and
// unset it afterwards. Either way a line may fill at most one column less than the width.
const std::vector<TableColumn> kColumns = {
    {"id", true, 0}, {"name", true, 0}, {"size", false, 2}, {"extra", false, 1}};

// The text after the braced cells belongs to the last column. The second row's holds an escape
// sequence, a newline and a byte that is not UTF-8.
const std::vector<TableRow> kRows = {
    {{"1", "alpha", "1024", "yes"}, "/usr/share/data/large-06.bin"},
    {{"22", "beta", "7", "no"}, "evil\x1b[2J\nname\xff.bin"},
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(RenderTable, SizesColumnsToTheirContents) {
  // At 200 columns nothing is dropped, and each column is as wide as its widest cell or its title:
  // "yes" is padded to the five of "extra". The columns flagged false are aligned right.
  EXPECT_EQ(renderTable(kColumns, "last", kRows, 200),
            "id name  size extra  last\n"
            "1  alpha 1024   yes  /usr/share/data/large-06.bin\n"
            "22 beta     7    no  evil\\x1b[2J\\nname\\xff.bin\n");
}

TEST(RenderTable, FitsEveryWidthDroppingTheHighestRankFirst) {
  for (int width = 10; width <= 80; ++width) {
    const std::string table = renderTable(kColumns, "last", kRows, width);
    SCOPED_TRACE(testing::Message() << width << " columns:\n" << table);
    EXPECT_TRUE(writesNothingToTheTerminal(table, "\n"));
    const std::vector<std::string> lines = linesOf(table);
    // The header and two rows. A newline let through from the second name would make a fourth
    // line.
    ASSERT_EQ(lines.size(), 3U);
    for (const std::string& line : lines) EXPECT_LE(textColumns(line), width - 1);
    // Id and name take 2 + 1 + 5 = 8 columns and have rank 0; from a width of 15 on they must be
    // there whole.
    EXPECT_TRUE(width < 15 || has(lines[1], "1  alpha"));
    // Reads as "size implies extra": size has rank 2 and goes before extra with rank 1. The next
    // check has extra go before the last column does.
    EXPECT_TRUE(!has(lines[0], "size") || has(lines[0], "extra"));
    EXPECT_TRUE(has(lines[0], "last") || !has(lines[0], "extra"));
  }
}

TEST(RenderTable, ShortensTheLastColumnInTheMiddle) {
  const std::string table = renderTable(kColumns, "last", kRows, 40);
  // With every column kept, the others and their gaps take 21 of the 39 usable columns, which
  // leaves 18 for a path of 28. The file name must survive whole.
  EXPECT_TRUE(has(table, "\xe2\x80\xa6/large-06.bin")) << table;
}

// A path the job stored as its tail starts with "…" already; the column
// shortens it further at its start, with no second mark beside the first.
TEST(RenderTable, ShortensAStoredTailWithOneEllipsis) {
  // The literal is split after the ellipsis because the "a" that follows is a hex digit and would
  // be read as part of the \xa6 escape.
  const std::vector<TableRow> rows = {{{"3", "hash", "1", "1"},
                                       "\xe2\x80\xa6"
                                       "a-directory-with-a-rather-long-name-7/small-0079.bin"}};
  for (int width = 30; width <= 60; ++width) {
    const std::string table = renderTable(kColumns, "last", rows, width);
    SCOPED_TRACE(testing::Message() << width << " columns:\n" << table);
    EXPECT_FALSE(has(table, "\xe2\x80\xa6\xe2\x80\xa6"));
    EXPECT_TRUE(has(table, "small-0079.bin\n"));
  }
}

// The summary's own table, through a file that is no terminal: COLUMNS says
// how wide it may be.
TEST(PrintSummaryTable, FitsColumnsAndEscapesFileNames) {
  const SampleJob sample;
  const vorpa::snapshot::DescribedSnapshot job = sample.described();
  for (const char* columns : {"60", "80", "160"}) {
    ASSERT_EQ(setenv("COLUMNS", columns, 1), 0);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    printSummaryTable(job, JobOutcome{}, out);
    // After the last write the file position equals the number of bytes printed, so it gives the
    // size to read back.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    SCOPED_TRACE(testing::Message() << columns << " columns:\n" << text);
    EXPECT_TRUE(writesNothingToTheTerminal(text, "\n"));
    for (const std::string& line : linesOf(text)) {
      EXPECT_LE(textColumns(line), std::stoi(columns) - 1);
    }
    // Each phase under its parent, numbered by its place in the chain.
    EXPECT_TRUE(has(text, "\n0 scan        finished    20   20 files"));
    // The leading newline ties the match to the start of a row. Total and count share the unit:
    // 1.0 of 4.0 MiB.
    EXPECT_TRUE(has(text, "\n1 hash        running    4.0  1.0 MiB "));
    EXPECT_TRUE(has(text, "\n4   hash-file running    2.0  0.5 MiB "));
    // Rows follow the tree while the numbers follow the chain, so 4 is printed ahead of 2.
    EXPECT_LT(text.find("\n4   hash-file"), text.find("\n2 verify "));
    EXPECT_TRUE(has(text, "\n3 manifest    pending      -    0 files"));
    // The line says complete although hash is still running, so the phases' states do not decide
    // that word.
    EXPECT_TRUE(has(text, "summary: 5 phases, complete, 0 errors\n"));
  }
  EXPECT_EQ(unsetenv("COLUMNS"), 0);
}

// The table printed to a file, COLUMNS wide.
std::string summaryTable(const JobOutcome& outcome, const char* columns) {
  EXPECT_EQ(setenv("COLUMNS", columns, 1), 0);
  std::FILE* out = std::tmpfile();
  // ASSERT_NE would need a function returning void, so the null case is reported here and left by
  // the return below.
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return {};
  const SampleJob sample;
  printSummaryTable(sample.described(), outcome, out);
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
  std::fclose(out);
  EXPECT_EQ(unsetenv("COLUMNS"), 0);
  return text;
}

// Counts agree with their nouns, and the lines after the table fit the
// 80 columns as the table does, however many kinds were skipped.
TEST(PrintSummaryTable, ClosingLinesAgreeWithTheirCountsAndFit) {
  JobOutcome outcome;
  outcome.verify = "stamps";
  outcome.errors = 1;
  outcome.manifestInTree = true;
  outcome.skipped.push_back({"dangling", "broken symbolic link"});
  for (int i = 0; i < 930; ++i)
    outcome.skipped.push_back({"l" + std::to_string(i), "symbolic link"});
  // These eight, with the dangling link and the 930 links, make the 939 entries expected below.
  for (const char* kind : {"FIFO", "FIFO", "socket", "block device", "character device",
                           "symbolic link loop", "pseudo file system", "other"}) {
    outcome.skipped.push_back({"x", kind});
  }
  for (const char* columns : {"80", "120"}) {
    const std::string text = summaryTable(outcome, columns);
    SCOPED_TRACE(testing::Message() << columns << " columns:\n" << text);
    for (const std::string& line : linesOf(text)) {
      EXPECT_LE(textColumns(line), std::stoi(columns) - 1);
    }
    EXPECT_TRUE(has(text, "summary: 5 phases, complete, 1 error\n"));
    EXPECT_TRUE(has(text, "skipped: 939 entries that are not regular files:"));
    // Each part is looked for by itself, so lines may wrap between kinds but not within one. The
    // newline after "loop" makes it the last kind listed.
    for (const char* part : {"1 broken symbolic link,", "930 symbolic links,", "2 FIFOs,",
                             "1 socket,", "1 other,", "1 symbolic link loop\n"}) {
      EXPECT_TRUE(has(text, part)) << part;
    }
  }
  // Starts from an empty outcome, so that the single entry tests the singular wording.
  outcome = JobOutcome{};
  outcome.skipped.push_back({"fifo", "FIFO"});
  EXPECT_TRUE(
      has(summaryTable(outcome, "80"), "skipped: 1 entry that is not a regular file: 1 FIFO\n"));
}

}  // namespace
}  // namespace demo
