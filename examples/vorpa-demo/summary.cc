#include "summary.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format.h"
#include "phase_plan.h"
#include "progress_view.h"
#include "text_bytes.h"

namespace demo {
namespace {

constexpr int kPathColumns = 24;

// Files, errors, MiB, MiB/s and the last file, in the table's columns.
std::string information(const PhaseRow& row) {
  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  if (decoded.hasInfo) {
    const PhaseInfo& info = decoded.info;
    return printed("%5d %6d %8.1f %8.1f  %s", info.filesDone, info.errors, info.mibDone, info.rate,
                   fitTail(info.currentPath, kPathColumns).c_str());
  }
  if (row.status == Vp_ProgressCallbacks::kStatusAborted) {
    return printed("abort information: %d ints, %d doubles, %d texts", row.intCount,
                   row.doubleCount, row.textCount);
  }
  return "-";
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
    putName(holder, "text", text);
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
  putName(named, "current_path", info.currentPath);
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

Json noteJson(const EntryNote& note, const char* reasonKey) {
  Json entry = Json::object();
  putName(entry, "path", note.path);
  entry[reasonKey] = note.reason;
  return entry;
}

Json skippedJson(const std::vector<EntryNote>& skipped) {
  std::map<std::string, int> byKind;
  Json entries = Json::array();
  for (const EntryNote& note : skipped) {
    ++byKind[note.reason];
    entries.push_back(noteJson(note, "kind"));
  }
  return {{"count", skipped.size()}, {"by_kind", byKind}, {"entries", std::move(entries)}};
}

}  // namespace

void printSummaryTable(const Snapshot& snapshot, const JobOutcome& outcome, std::FILE* out) {
  std::fprintf(out, "%-3s %-13s %-8s %8s %9s %-5s %5s %6s %8s %8s  %s\n", "id", "phase", "status",
               "total", "processed", "unit", "files", "errors", "MiB", "MiB/s", "last file");
  for (const PhaseRow& row : snapshot.phases) {
    std::fprintf(out, "%-3d %-13s %-8s %8d %9d %-5s %s\n", row.id,
                 indentedName(snapshot, row).c_str(), statusName(row.status).c_str(), row.total,
                 row.processed, phaseUnit(row.id), information(row).c_str());
  }
  std::fprintf(out, "summary: %zu phases, %s, %d errors\n", snapshot.phases.size(),
               outcome.aborted ? "aborted" : "complete", outcome.errors);
}

void printSummaryJson(const Snapshot& snapshot, const JobOutcome& outcome, std::FILE* out) {
  Json phases = Json::array();
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    phases.push_back(phaseJson(snapshot, static_cast<int>(i), snapshot.phases[i]));
  }
  Json failures = Json::array();
  for (const EntryNote& note : outcome.failures) failures.push_back(noteJson(note, "reason"));
  const Json summary = {{"aborted", outcome.aborted},
                        {"errors", outcome.errors},
                        {"phases", std::move(phases)},
                        {"failures", std::move(failures)},
                        {"skipped", skippedJson(outcome.skipped)}};
  // ASCII only: a name's control characters, C1 ones included, stay
  // escapes even when the JSON goes to a terminal.  Every name above is
  // valid UTF-8 already; replace only guards the dump.
  std::fprintf(out, "%s\n", summary.dump(2, ' ', true, Json::error_handler_t::replace).c_str());
}

}  // namespace demo
