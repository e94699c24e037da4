#include "summary.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format.h"
#include "phase_plan.h"
#include "progress_view.h"
#include "terminal_io.h"
#include "vorpa/watch/text_bytes.h"
#include "text_table.h"
#include "visible_text.h"

namespace demo {

using vorpa::watch::isValidUtf8;
using vorpa::watch::base64;
using vorpa::watch::putText;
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

std::map<std::string, int> skippedByKind(const std::vector<EntryNote>& skipped) {
  std::map<std::string, int> byKind;
  for (const EntryNote& note : skipped) ++byKind[note.reason];
  return byKind;
}

// "skipped: 2 FIFO, 1 socket" and a line per failure, "failed: PATH: REASON",
// the path escaped and shortened in the middle to fit `columns`.
std::string entryNotes(const JobOutcome& outcome, int columns) {
  std::string notes;
  if (!outcome.skipped.empty()) {
    notes = printed("skipped: %zu entries that are not regular files:", outcome.skipped.size());
    const char* separator = " ";
    for (const auto& [kind, count] : skippedByKind(outcome.skipped)) {
      notes += printed("%s%d %s", separator, count, visibleText(kind).c_str());
      separator = ", ";
    }
    notes += '\n';
  }
  for (const EntryNote& note : outcome.failures) {
    const std::string reason = visibleText(note.reason);
    const int room = columns - 1 - textColumns("failed: : ") - textColumns(reason);
    notes += "failed: " + shortenMiddle(note.path, std::max(room, 8)) + ": " + reason + '\n';
  }
  return notes;
}

using Json = nlohmann::ordered_json;

// The library's -1 means "never set": null says so without a magic number.
Json unlessUnset(int value) { return value == -1 ? Json() : Json(value); }

template <class T>
Json rawList(int count, const std::vector<T>& values) {
  return {{"count", unlessUnset(count)}, {"values", values}};
}

// Texts are bytes: any that is not valid UTF-8 makes values_base64 hold
// every text exactly, index for index.
Json rawTexts(int count, const std::vector<std::string>& texts) {
  Json list = {{"count", unlessUnset(count)}, {"values", Json::array()}};
  bool exact = true;
  for (const std::string& text : texts) {
    Json holder = Json::object();
    putText(holder, "text", text);
    list["values"].push_back(holder["text"]);
    exact = exact && isValidUtf8(text);
  }
  if (!exact) {
    Json& encoded = list["values_base64"] = Json::array();
    for (const std::string& text : texts) encoded.push_back(base64(text));
  }
  return list;
}

// What publish() wrote, by name; null for a phase never run or aborted.
Json namedInfo(const PhaseRow& row, const DecodedInfo& decoded) {
  if (!decoded.hasInfo) return Json();
  const PhaseInfo& info = decoded.info;
  const char* rate = rateUnit(row.id);
  Json named = {{"files", info.filesDone},
                {"errors", info.errors},
                {"unit_shift", info.unitShift},
                {"mib", info.mibDone},
                {"rate", info.rate},
                {"rate_unit", rate != nullptr ? Json(rate) : Json()}};
  putText(named, "current_path", info.currentPath);
  return named;
}

Json phaseJson(const Snapshot& snapshot, int position, const PhaseRow& row) {
  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  const int parent = snapshot.positionOf(row.parent);
  return {{"position", position},
          {"parent_position", parent >= 0 ? Json(parent) : Json()},
          {"id", row.id},
          {"name", phaseName(row.id)},
          {"status", statusName(row.status)},
          {"status_code", row.status},
          {"unit", countUnit(row.id, decoded.info.unitShift)},
          {"total", unlessUnset(row.total)},
          {"processed", unlessUnset(row.processed)},
          {"info", namedInfo(row, decoded)},
          {"lists",
           {{"ints", rawList(row.intCount, row.ints)},
            {"doubles", rawList(row.doubleCount, row.doubles)},
            {"texts", rawTexts(row.textCount, row.texts)}}}};
}

Json skippedJson(const std::vector<EntryNote>& skipped) {
  return {{"count", skipped.size()},
          {"by_kind", skippedByKind(skipped)},
          {"entries", notesJson(skipped, "kind")}};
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
  const std::string notes = entryNotes(outcome, reportColumns(fileno(out)));
  std::fputs(notes.c_str(), out);
}

void printSummaryJson(const Snapshot& snapshot, const JobOutcome& outcome, std::FILE* out) {
  Json phases = Json::array();
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    phases.push_back(phaseJson(snapshot, static_cast<int>(i), snapshot.phases[i]));
  }
  const Json summary = {{"aborted", outcome.aborted},
                        {"errors", outcome.errors},
                        {"phases", std::move(phases)},
                        {"failures", notesJson(outcome.failures, "reason")},
                        {"skipped", skippedJson(outcome.skipped)}};
  // ASCII only: a name's control characters, C1 ones included, stay
  // escapes even when the JSON goes to a terminal.  Every name above is
  // valid UTF-8 already; replace only guards the dump.
  std::fprintf(out, "%s\n", summary.dump(2, ' ', true, Json::error_handler_t::replace).c_str());
}

}  // namespace demo
