#include "summary.h"

#include <nlohmann/json.hpp>
#include <string>

#include "format.h"
#include "phase_plan.h"
#include "progress_view.h"
#include "terminal_io.h"
#include "text_table.h"

namespace demo {
namespace {

// The table's columns; files, MiB and the rate go first when it is too wide.
const std::vector<TableColumn>& tableColumns() {
  static const std::vector<TableColumn> columns = {
      {"id", true, 0},    {"phase", true, 0}, {"status", true, 0}, {"total", false, 0},
      {"done", false, 0}, {"unit", true, 1},  {"files", false, 3}, {"errors", false, 1},
      {"MiB", false, 4},  {"rate", false, 2}};
  return columns;
}

// The row of a phase; the last file, or what stands in for it, goes last.
TableRow tableRow(const Snapshot& snapshot, const PhaseRow& row) {
  TableRow tableRow;
  tableRow.cells = {std::to_string(row.id),        indentedName(snapshot, row),
                    statusName(row.status),        std::to_string(row.total),
                    std::to_string(row.processed), rowCountUnit(row)};
  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  if (decoded.hasInfo) {
    const PhaseInfo& info = decoded.info;
    const std::string rate = rateText(row);
    tableRow.cells.insert(tableRow.cells.end(),
                          {std::to_string(info.filesDone), std::to_string(info.errors),
                           printed("%.1f", info.mibDone), rate.empty() ? "-" : rate});
    tableRow.last = info.currentPath;
    return tableRow;
  }
  tableRow.cells.insert(tableRow.cells.end(), {"-", "-", "-", "-"});
  tableRow.last = row.status == Vp_ProgressCallbacks::kStatusAborted
                      ? printed("abort information: %d ints, %d doubles, %d texts", row.intCount,
                                row.doubleCount, row.textCount)
                      : "-";
  return tableRow;
}

template <class T>
nlohmann::ordered_json list(int count, const std::vector<T>& values) {
  return {{"count", count}, {"values", values}};
}

}  // namespace

void printSummaryTable(const Snapshot& snapshot, const JobOutcome& outcome, std::FILE* out) {
  std::vector<TableRow> rows;
  for (const PhaseRow& row : snapshot.phases) rows.push_back(tableRow(snapshot, row));
  const std::string table =
      renderTable(tableColumns(), "last file", rows, reportColumns(fileno(out)));
  std::fputs(table.c_str(), out);
  std::fprintf(out, "summary: %zu phases, %s, %d errors\n", snapshot.phases.size(),
               outcome.aborted ? "aborted" : "complete", outcome.errors);
}

void printSummaryJson(const Snapshot& snapshot, const JobOutcome& outcome, std::FILE* out) {
  nlohmann::ordered_json phases = nlohmann::ordered_json::array();
  for (const PhaseRow& row : snapshot.phases) {
    const PhaseRow* parent = snapshot.find(row.parent);
    phases.push_back({{"id", row.id},
                      {"name", phaseName(row.id)},
                      {"parent", parent != nullptr ? nlohmann::ordered_json(parent->id)
                                                   : nlohmann::ordered_json()},
                      {"status", statusName(row.status)},
                      {"status_code", row.status},
                      {"unit", phaseUnit(row.id)},
                      {"total", row.total},
                      {"processed", row.processed},
                      {"ints", list(row.intCount, row.ints)},
                      {"doubles", list(row.doubleCount, row.doubles)},
                      {"texts", list(row.textCount, row.texts)}});
  }
  const nlohmann::ordered_json summary = {
      {"aborted", outcome.aborted}, {"errors", outcome.errors}, {"phases", std::move(phases)}};
  std::fprintf(
      out, "%s\n",
      summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace demo
