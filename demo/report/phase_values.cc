// SPDX-License-Identifier: MIT
#include "report/phase_values.h"

#include "job/demo_phases.h"

namespace demo {

// Turns the description of a phase into the figures a report prints, and the parent links of a
// snapshot into an ordered list of rows. Each figure is looked up by key among the published
// fields, the first match winning, and the rate is then worked out from those figures or from a
// rate the caller passes in. The row order depends only on the parent positions, so the two jobs
// share no state and can be called in either order.
std::optional<double> fieldValue(const vorpa::snapshot::PhaseDescription& description,
                                 std::string_view key) {
  for (const vorpa::snapshot::Field& field : description.fields) {
    if (field.key == key) return field.value;
  }
  return std::nullopt;
}

PhaseFigures figuresOf(const vorpa::snapshot::PhaseDescription& description,
                       std::optional<double> countRate) {
  PhaseFigures figures;
  figures.started = description.startedAt.has_value();
  if (!figures.started) return figures;
  figures.files = fieldValue(description, kFilesField).value_or(0);
  figures.errors = fieldValue(description, kErrorsField).value_or(0);
  // A later key overwrites an earlier one, so listed bytes win over read bytes, and read bytes
  // over found bytes.
  for (const char* key : {kFoundBytesField, kReadBytesField, kListedBytesField}) {
    if (const std::optional<double> bytes = fieldValue(description, key)) figures.bytes = *bytes;
  }
  if (description.finishedAt) figures.seconds = description.seconds;

  const std::string& unit = description.unit.name;
  double amount = 0;    // of rateUnit, done by the end
  double perCount = 1;  // rateUnit's units in one counted unit
  if (unit == "bytes") {
    figures.rateUnit = "MiB/s";
    amount = figures.bytes / kBytesPerMib;
    perCount = 1 / kBytesPerMib;
  } else if (unit == kFilesUnit && description.name == kScanPhase) {
    figures.rateUnit = "files/s";
    amount = figures.files;
  } else {
    return figures;
  }
  if (figures.seconds) {
    // An ended phase gets its average: 256 MiB in 2 seconds gives 128. The test for zero keeps a
    // phase that took no measurable time from dividing by it.
    figures.rate = *figures.seconds > 0 ? amount / *figures.seconds : 0;
  } else if (countRate) {
    // With no end time yet, the caller's rate is only converted: 134217728 bytes a second times
    // 1/1048576 gives 128.
    figures.rate = *countRate * perCount;
  }
  return figures;
}

std::vector<RowPlace> treeOrder(const vorpa::snapshot::DescribedSnapshot& described) {
  const std::vector<vorpa::snapshot::PhaseSnapshot>& phases = described.snapshot.phases;
  const std::size_t count = phases.size();
  std::vector<std::vector<std::size_t>> children(count);
  std::vector<bool> nested(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const int parent = phases[i].parentPosition;
    // A negative, out-of-range or self-naming parent leaves the phase a root, and the range test
    // keeps the index into children valid.
    if (parent < 0 || static_cast<std::size_t>(parent) >= count ||
        static_cast<std::size_t>(parent) == i) {
      continue;
    }
    children[static_cast<std::size_t>(parent)].push_back(i);
    nested[i] = true;
  }
  std::vector<RowPlace> rows;
  rows.reserve(count);
  std::vector<bool> placed(count, false);
  // Depth first, children in chain order; placed keeps a loop from
  // coming round again.
  const auto placeTree = [&](std::size_t root) {
    std::vector<RowPlace> stack = {{root, 0}};
    while (!stack.empty()) {
      const RowPlace place = stack.back();
      stack.pop_back();
      if (placed[place.index]) continue;
      placed[place.index] = true;
      rows.push_back(place);
      const std::vector<std::size_t>& below = children[place.index];
      // Pushed in reverse because the stack pops the last one first. With parents -1, -1, 0, 0 the
      // rows come out as 0, 2, 3, 1.
      for (auto child = below.rbegin(); child != below.rend(); ++child) {
        stack.push_back({*child, place.depth + 1});
      }
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!nested[i]) placeTree(i);
  }
  // Whatever is left hangs in a loop of parents.
  for (std::size_t i = 0; i < count; ++i) {
    if (!placed[i]) placeTree(i);
  }
  return rows;
}

}  // namespace demo
