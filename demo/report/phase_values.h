// SPDX-License-Identifier: MIT
// What the summary table and the JSON read from a described phase: the
// values the job showed beside its counts (job/demo_phases.h), its rate
// in the demo's rate units, and the order of the table's rows.

#ifndef VORPA_DEMO_PHASE_VALUES_H_
#define VORPA_DEMO_PHASE_VALUES_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/describer.h"

namespace demo {

constexpr double kBytesPerMib = 1024.0 * 1024.0;

// The value of description's field key, or none when it has none.
std::optional<double> fieldValue(const vorpa::snapshot::PhaseDescription& description,
                                 std::string_view key);

struct PhaseFigures {
  // Whether the phase has started (it has a start time); one still pending
  // has none of the figures below.
  bool started = false;
  double files = 0;   // its files field, 0 without one
  double errors = 0;  // its errors field, 0 without one
  double bytes = 0;   // its bytes field (found, read or listed), 0 without one
  // Its wall time by the job's clock, start to end, once it has ended
  // (finished or aborted); none before.
  std::optional<double> seconds;
  // What its rate counts: "files/s" for scan, "MiB/s" for a phase that
  // counts bytes; null for the manifest, which reads no file, and for a
  // phase of another name or unit.
  const char* rateUnit = nullptr;
  // rateUnit's files or MiB a second: once ended, its files (scan) or
  // bytes over its seconds; while it runs, countRate (the view's rate of
  // its count, counted units a second) in rateUnit; 0 when not known, or
  // without a rateUnit.
  double rate = 0;
};

PhaseFigures figuresOf(const vorpa::snapshot::PhaseDescription& description,
                       std::optional<double> countRate = {});

// A row of the summary: the phase at index in the snapshot, nested depth
// levels deep.
struct RowPlace {
  std::size_t index = 0;
  int depth = 0;
};

// Every phase of described once, as a tree: the top-level phases in chain
// order, each followed by the phases nested in it (in chain order, each
// followed by its own), so that a nested phase the chain lists after all
// the top-level ones still shows under its parent.  A phase whose parent
// is not in the chain shows at the top; so does the first phase of a loop
// of parents, after all the others, with the rest of its loop under it.
std::vector<RowPlace> treeOrder(const vorpa::snapshot::DescribedSnapshot& described);

}  // namespace demo

#endif  // VORPA_DEMO_PHASE_VALUES_H_
