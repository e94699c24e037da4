// SPDX-License-Identifier: MIT
#include "report/summary.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "job/manifest.h"
#include "report/columns.h"
#include "report/format.h"
#include "report/phase_json.h"
#include "report/phase_values.h"
#include "report/text_table.h"
#include "vorpa/snapshot/progress.h"
#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"
#include "vorpa/watch/json.h"

namespace demo {

namespace {

using vorpa::snapshot::DescribedPhase;
using vorpa::snapshot::DescribedSnapshot;
using vorpa::snapshot::PhaseSnapshot;
using vorpa::snapshot::shortenMiddle;
using vorpa::snapshot::textColumns;
using vorpa::snapshot::visibleText;

// The table's columns; MiB, files, the rate and the errors go first when it
// is too wide.  The unit stays with the counts it says the meaning of.
const std::vector<TableColumn>& tableColumns() {
  static const std::vector<TableColumn> columns = {
      {"#", true, 0},     {"phase", true, 0}, {"status", true, 0}, {"total", false, 0},
      {"done", false, 0}, {"unit", true, 0},  {"files", false, 3}, {"errors", false, 1},
      {"MiB", false, 4},  {"rate", false, 2}};
  return columns;
}

// A row's total and done, in the unit the row shows them in: files as
// they are; bytes in the binary unit of the total (of done while the total
// is not known), "bytes" below a KiB, at most TiB, with a decimal; "-"
// for a count not set.
struct ShownCounts {
  std::string total;
  std::string done;
  std::string unit;
};

ShownCounts shownCounts(const PhaseSnapshot& phase, const vorpa::snapshot::CountUnit& unit) {
  const std::optional<double> total = vorpa::snapshot::inUnits(phase.total, unit);
  const std::optional<double> done = vorpa::snapshot::inUnits(phase.processed, unit);
  if (unit.name != "bytes") {
    return {countText(total), countText(done),
            unit.name.empty() ? std::string("-") : visibleText(unit.name)};
  }
  static const char* const kNames[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  const double largest = total.value_or(done.value_or(0));
  int power = 0;
  double scale = 1;
  while (power < 4 && largest >= scale * 1024) {
    ++power;
    scale *= 1024;
  }
  const auto shown = [&](std::optional<double> count) {
    if (!count) return std::string("-");
    return power == 0 ? printed("%.0f", *count) : printed("%.1f", *count / scale);
  };
  return {shown(total), shown(done), kNames[power]};
}

// The row of a phase; the file it worked on last, or what stands in for
// it, goes last.
TableRow tableRow(const PhaseSnapshot& phase, const DescribedPhase& described, int depth) {
  const vorpa::snapshot::PhaseDescription& description = described.description;
  const ShownCounts counts = shownCounts(phase, description.unit);
  TableRow row;
  row.cells = {
      std::to_string(phase.position),
      std::string(2 * static_cast<std::size_t>(depth), ' ') + visibleText(description.name),
      visibleText(description.state),
      counts.total,
      counts.done,
      counts.unit};
  row.last = description.currentText.empty() ? std::string("-") : description.currentText;
  const PhaseFigures figures = figuresOf(description);
  if (!figures.started) {
    row.cells.insert(row.cells.end(), {"-", "-", "-", "-"});
    return row;
  }
  row.cells.insert(row.cells.end(), {countText(figures.files), countText(figures.errors),
                                     printed("%.1f", figures.bytes / kBytesPerMib),
                                     figures.rateUnit != nullptr && figures.seconds
                                         ? printed("%.1f %s", figures.rate, figures.rateUnit)
                                         : std::string("-")});
  return row;
}

std::map<std::string, int> skippedByKind(const std::vector<EntryNote>& skipped) {
  std::map<std::string, int> byKind;
  for (const EntryNote& note : skipped) ++byKind[note.reason];
  return byKind;
}

// head and then items, separated by commas, on as many lines as it takes
// to fit `columns`, those after the first indented; an item wider than
// that has a line of its own.
std::string wrappedList(const std::string& head, const std::vector<std::string>& items,
                        int columns) {
  constexpr int kIndent = 2;
  std::string text = head;
  int used = textColumns(head);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item = items[i] + (i + 1 < items.size() ? "," : "");
    const int width = textColumns(item);
    if (used > kIndent && used + 1 + width > columns - 1) {
      text += '\n' + std::string(kIndent, ' ');
      used = kIndent;
    } else {
      text += ' ';
      ++used;
    }
    text += item;
    used += width;
  }
  return text + '\n';
}

// "skipped: 3 entries that are not regular files: 2 FIFOs, 1 socket" and a
// line per failure, "failed: PATH: REASON", the path escaped and shortened
// in the middle to fit `columns`.
std::string entryNotes(const JobOutcome& outcome, int columns) {
  std::string notes;
  if (!outcome.skipped.empty()) {
    std::vector<std::string> kinds;
    for (const auto& [kind, count] : skippedByKind(outcome.skipped)) {
      kinds.push_back(counted(static_cast<std::uintmax_t>(count), visibleText(kind)));
    }
    notes = wrappedList(
        "skipped: " + counted(outcome.skipped.size(), "entry that is not a regular file:",
                              "entries that are not regular files:"),
        kinds, columns);
  }
  if (outcome.manifestInTree) {
    notes += "manifest: it lies inside the tree, so it is left out of its own listing\n";
  }
  for (const EntryNote& note : outcome.failures) {
    const std::string reason = visibleText(note.reason);
    const int room = columns - 1 - textColumns("failed: : ") - textColumns(reason);
    notes += "failed: " + shortenMiddle(note.path, std::max(room, 8)) + ": " + reason + '\n';
  }
  return notes;
}

using Json = nlohmann::ordered_json;

Json phaseJson(const PhaseSnapshot& phase, const DescribedPhase& described) {
  Json object = vorpa::watch::phaseJson(phase, described);
  addDemoKeys(described.description, described.progress.rate, object);
  return object;
}

Json skippedJson(const std::vector<EntryNote>& skipped) {
  return {{"count", skipped.size()},
          {"by_kind", skippedByKind(skipped)},
          {"entries", notesJson(skipped, "kind")}};
}

Json manifestJson(const JobOutcome& outcome) {
  return {{"written", outcome.manifestWritten},
          {"error", outcome.manifestError.empty() ? Json() : Json(outcome.manifestError)},
          {"in_tree", outcome.manifestInTree}};
}

}  // namespace

void printSummaryTable(const DescribedSnapshot& job, const JobOutcome& outcome, std::FILE* out) {
  std::vector<TableRow> rows;
  for (const RowPlace& place : treeOrder(job)) {
    rows.push_back(
        tableRow(job.snapshot.phases[place.index], job.phases[place.index], place.depth));
  }
  const std::string table =
      renderTable(tableColumns(), "last file", rows, reportColumns(fileno(out)));
  std::fputs(table.c_str(), out);
  std::fprintf(out, "summary: %s, %s, %s\n", counted(job.phases.size(), "phase").c_str(),
               outcome.aborted ? "aborted" : "complete",
               counted(static_cast<std::uintmax_t>(std::max(outcome.errors, 0)), "error").c_str());
  if (outcome.verify == std::string("stamps")) {
    std::fputs("verify: by device, inode, size and times; files whose stamp moved were reread\n",
               out);
  }
  const std::string notes = entryNotes(outcome, reportColumns(fileno(out)));
  std::fputs(notes.c_str(), out);
}

void printSummaryJson(const DescribedSnapshot& job, const JobOutcome& outcome, std::FILE* out) {
  Json phases = Json::array();
  for (std::size_t i = 0; i < job.phases.size(); ++i) {
    phases.push_back(phaseJson(job.snapshot.phases[i], job.phases[i]));
  }
  const Json summary = {{"aborted", outcome.aborted},
                        {"verify", outcome.verify},
                        {"errors", outcome.errors},
                        {"phases", std::move(phases)},
                        {"failures", notesJson(outcome.failures, "reason")},
                        {"skipped", skippedJson(outcome.skipped)},
                        {"manifest", manifestJson(outcome)}};
  // ASCII only: a name's control characters, C1 ones included, stay
  // escapes even when the JSON goes to a terminal.  Every name above is
  // valid UTF-8 already; replace only guards the dump.
  std::fprintf(out, "%s\n", summary.dump(2, ' ', true, Json::error_handler_t::replace).c_str());
}

}  // namespace demo
