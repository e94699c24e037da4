// SPDX-License-Identifier: MIT
// A table of columns sized to their contents that fits a width: it leaves
// out the columns that matter least, and shortens its last column.

#ifndef VORPA_DEMO_TEXT_TABLE_H_
#define VORPA_DEMO_TEXT_TABLE_H_

#include <string>
#include <vector>

namespace demo {

struct TableColumn {
  std::string header;
  bool alignLeft = false;
  // 0: always kept; otherwise the column with the highest rank is left out
  // first when the table is too wide.
  int dropRank = 0;
};

struct TableRow {
  std::vector<std::string> cells;  // printable, one for each column
  std::string last;                // raw bytes, e.g. a file name
};

// The table with a header line, each line at most width - 1 columns wide.
// The last column (lastHeader) is shown with its control characters as
// escapes and shortened in the middle to the room the other columns
// leave; the droppable columns go, highest rank first, while that room is
// short of a few columns, and the last column goes when it still is.
std::string renderTable(const std::vector<TableColumn>& columns, const std::string& lastHeader,
                        const std::vector<TableRow>& rows, int width);

}  // namespace demo

#endif  // VORPA_DEMO_TEXT_TABLE_H_
