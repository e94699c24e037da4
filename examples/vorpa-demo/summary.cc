#include "summary.h"

#include <nlohmann/json.hpp>
#include <string>

#include "format.h"
#include "phase_plan.h"
#include "progress_view.h"

namespace demo {
namespace {

constexpr int kPathColumns = 24;

// Files, errors, MiB, MiB/s and the last file, in the table's columns.
std::string information(const PhaseRow& row) {
  const DecodedInfo decoded = decodeInfo(row.ints, row.doubles, row.texts);
  if (decoded.hasInfo) {
    const PhaseInfo& info = decoded.info;
    return printed("%5d %6d %8.1f %8.1f  %s", info.filesDone, info.errors, info.mibDone,
                   info.rate, fitTail(info.currentPath, kPathColumns).c_str());
  }
  if (row.status == Vp_ProgressCallbacks::kStatusAborted) {
    return printed("abort information: %d ints, %d doubles, %d texts", row.intCount,
                   row.doubleCount, row.textCount);
  }
  return "-";
}

template <class T>
nlohmann::ordered_json list(int count, const std::vector<T>& values) {
  return {{"count", count}, {"values", values}};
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
