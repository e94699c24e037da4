// SPDX-License-Identifier: MIT
// How a host says what its phases mean: their names, the names and stages
// of their statuses, what their counts count, and what their fields hold.
// The library knows none of that; the exposition and the JSON show it.
//
// Everything here is a plain value: a describer does no I/O, describes a
// phase from its snapshot alone (a view may ask again for a phase it
// described before, and must get the same description), and is called on
// the server's threads, one call at a time, never with the host's lock
// held.

#ifndef VORPA_SNAPSHOT_DESCRIBER_H_
#define VORPA_SNAPSHOT_DESCRIBER_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace snapshot {

// Where a phase is in its life, as far as its host knows.
enum class Stage { kUnknown, kPending, kRunning, kEnded };

// "unknown", "pending", "running" or "ended".
const char* stageName(Stage stage);

// The name and stage of one public status (PhaseSnapshot::status).
struct StateName {
  int status = 0;
  std::string name;  // any bytes; shown escaped
  Stage stage = Stage::kUnknown;
};

// What a phase's total and processed count count: a count n stands for
// n << shift of name, a plural as in a metric name ("files", "bytes").  A
// host that counts KiB says {"bytes", 10}.  An empty name means not known
// (yet): such a phase's counts are not exported as metrics.  A name that
// is not [a-z_][a-z0-9_]*, or is one of the suffixes Prometheus keeps for
// other types ("total", "count", "sum", "bucket", "created", "info",
// "gcount", "gsum"), and a shift outside 0..63, count as not known too.
struct CountUnit {
  std::string name;
  int shift = 0;
};

// One of a phase's values that the host wants shown, already in its unit
// (MiB scaled to bytes, say).
struct Field {
  std::string key;     // its key in JSON
  std::string metric;  // its metric name; empty: JSON only
  std::string unit;    // "bytes", "seconds", ...; empty for a plain count
  std::string help;    // HELP of its metric family; any bytes, shown escaped
  double value = 0;
};

// What one phase means.
struct PhaseDescription {
  // Names the phase in JSON and, made unique, in its metrics' phase label.
  // Any bytes; empty is replaced by the default name ("id<N>").
  std::string name;
  std::string state;  // the name of its status, as in Describer::states
  Stage stage = Stage::kUnknown;
  CountUnit unit;
  // The exposition exports a field when its metric is a valid metric name
  // that does not begin with "vorpa_phase", "vorpa_job_" or "vorpa_watch_",
  // does not end in a suffix kept for other types ("_total", "_count",
  // "_sum", "_bucket", "_created", "_info", "_gcount", "_gsum"), and ends in
  // "_" + unit when unit is not empty; other fields are JSON only.  Within
  // one phase the first field of a metric name counts.
  std::vector<Field> fields;
  // What the phase works on now (a file name), any bytes; shown in JSON,
  // and in the exposition only when asked for (ExpositionOptions).
  std::string currentText;
  // The phase's wall time by the host's own clock, for a host that keeps
  // one: so far while it runs, its whole time once it has ended.  A view
  // sees a phase only at its snapshots, so its own reckoning of a phase
  // shorter than their interval is off by up to that interval; given
  // this, an ended phase's time and average rate come from it instead
  // (Progress).  None, negative or not finite: not known.  Its
  // initializer keeps a braced description that stops before it free of
  // -Wmissing-field-initializers.
  std::optional<double> seconds{};
  // When the host started and ended the phase, Unix seconds by its own
  // clock (vorpa::Job gives them).  Given, the views show these rather
  // than when they first saw the phase running and ended.  None, negative
  // or not finite: not known.
  std::optional<double> startedAt{};
  std::optional<double> finishedAt{};
};

struct Describer {
  // Every state a phase of this host can be in, in the order the
  // exposition lists them.  A name given twice counts once (as
  // visibleUtf8() shows it).  Empty: those
  // of defaultDescriber().
  std::vector<StateName> states;
  // Describes one phase.  Empty: defaultDescriber()'s.  It may throw; the
  // snapshot or body it was describing is then not served (the request
  // gets 500).
  std::function<PhaseDescription(const PhaseSnapshot& phase)> describe;
};

// The describer of a host that gives none: a phase is named "id<N>" after
// its public id; status 1 is "running" (Stage kRunning) and 4 "finished"
// (kEnded), as the interface guide has a host use them; the library's own
// statuses are "passed_over" and "aborted" (kEnded); kStatusOther is
// "other" and status 0 "status0" (Stage kUnknown: the library cannot tell
// what they mean).  The counts count "items" (shift 0); there are no
// fields, and the current text is empty.
Describer defaultDescriber();

// describer's states, or the default ones when it has none, each name
// (as visibleUtf8() shows it) once, in order.
std::vector<StateName> describedStates(const Describer& describer);

// describer's description of phase, or the default one when it has no
// describe; an empty name is replaced by the default name.
PhaseDescription describePhase(const Describer& describer, const PhaseSnapshot& phase);

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_DESCRIBER_H_
