// SPDX-License-Identifier: MIT
#include "report/text_table.h"

#include <algorithm>

#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace demo {
namespace {

using vorpa::snapshot::cutToColumns;
using vorpa::snapshot::shortenMiddle;
using vorpa::snapshot::textColumns;
using vorpa::snapshot::visibleColumns;

// Lays out a text table in two passes: one measures the cells and settles which columns stay and
// how wide they are, the other writes the lines from that layout. The layout is chosen once, from
// the header and all rows together, which is what lines the columns up. Ordinary cells are
// measured as printable text, while the last column holds raw bytes and is measured by its escaped
// form.
constexpr int kMinLastColumns = 20;
constexpr const char* kLastGap = "  ";
// Must equal the width of kLastGap, since the room for the last column is computed from this
// number and not from the string.
constexpr int kLastGapColumns = 2;

// Pads by terminal columns, not bytes, so wide characters still line up. Text already wider than
// the column comes back uncut.
std::string padded(const std::string& text, int columns, bool alignLeft) {
  const std::string padding(static_cast<std::size_t>(std::max(0, columns - textColumns(text))),
                            ' ');
  return alignLeft ? text + padding : padding + text;
}

struct Layout {
  std::vector<std::size_t> shown;  // indexes of the columns shown, in order
  std::vector<int> widths;         // of every column
  int lastRoom = 0;                // 0: the last column is left out
};

Layout chooseColumns(const std::vector<TableColumn>& columns, const std::string& lastHeader,
                     const std::vector<TableRow>& rows, int width) {
  Layout layout;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    int columnWidth = textColumns(columns[i].header);
    for (const TableRow& row : rows) {
      if (i < row.cells.size()) columnWidth = std::max(columnWidth, textColumns(row.cells[i]));
    }
    layout.widths.push_back(columnWidth);
    layout.shown.push_back(i);
  }
  int lastWidth = visibleColumns(lastHeader);
  for (const TableRow& row : rows) lastWidth = std::max(lastWidth, visibleColumns(row.last));
  // The last column asks for no more than its longest text needs, so short names do not push other
  // columns out.
  const int lastWanted = std::min(kMinLastColumns, lastWidth);

  const auto fixedColumns = [&] {
    int total = -1;  // no space before the first column
    for (const std::size_t i : layout.shown) total += 1 + layout.widths[i];
    return total;
  };
  const int limit = width - 1;
  // Widths 5 and 6 take 12 columns; with the gap of 2 and 20 wanted that is 34, over the limit of
  // 29 for width 30. Dropping the 6 leaves 27, which fits, and the last column then gets up to 22.
  while (fixedColumns() + kLastGapColumns + lastWanted > limit) {
    const auto dropped = std::max_element(
        layout.shown.begin(), layout.shown.end(),
        [&](std::size_t a, std::size_t b) { return columns[a].dropRank < columns[b].dropRank; });
    // A highest rank of 0 means that only columns which must stay are left, so the loop ends even
    // though the table is still too wide.
    if (dropped == layout.shown.end() || columns[*dropped].dropRank == 0) break;
    layout.shown.erase(dropped);
  }
  const int room = limit - fixedColumns() - kLastGapColumns;
  layout.lastRoom = room >= lastWanted ? std::min(room, lastWidth) : 0;
  return layout;
}

std::string line(const std::vector<TableColumn>& columns, const Layout& layout,
                 const std::vector<std::string>& cells, const std::string& last, int width) {
  std::string text;
  for (const std::size_t i : layout.shown) {
    if (i != layout.shown.front()) text += ' ';
    // A row with too few cells gets blanks, which keeps the columns after the gap in place.
    const std::string cell = i < cells.size() ? cells[i] : std::string();
    text += padded(cell, layout.widths[i], columns[i].alignLeft);
  }
  if (layout.lastRoom > 0) text += kLastGap + shortenMiddle(last, layout.lastRoom);
  // The columns that must stay can exceed the width by themselves, so the finished line is cut as
  // well. The last text has been escaped by then, as the cut expects printable text.
  return cutToColumns(text, width - 1) + "\n";
}

}  // namespace

std::string renderTable(const std::vector<TableColumn>& columns, const std::string& lastHeader,
                        const std::vector<TableRow>& rows, int width) {
  const Layout layout = chooseColumns(columns, lastHeader, rows, width);
  std::vector<std::string> headers;
  headers.reserve(columns.size());
  for (const TableColumn& column : columns) headers.push_back(column.header);
  std::string table = line(columns, layout, headers, lastHeader, width);
  for (const TableRow& row : rows) table += line(columns, layout, row.cells, row.last, width);
  return table;
}

}  // namespace demo
