// SPDX-License-Identifier: MIT
// A snapshot as JSON: the body of /progress.json and of each event of
// /events, and a host's own reports.

#ifndef VORPA_WATCH_JSON_H_
#define VORPA_WATCH_JSON_H_

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/put_text.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/watch/labels.h"

namespace vorpa {
namespace watch {

// Adds a host's own keys to one phase's object, beyond what its Describer
// says, or replaces some.  A Server calls it on its workers, never with the
// host's lock held but with the server's own lock on that snapshot's bodies
// held, and on two workers at once when two snapshots are rendered at once.
using PhaseDescriber =
    std::function<void(const snapshot::PhaseSnapshot& phase, nlohmann::ordered_json& object)>;

// One phase:
//   {"position", "parent_position" (null for none), "id", "status",
//    "total", "processed" (each null for the library's -1, "never set"),
//    "lists": {"ints", "doubles", "texts"}}
// where each list is {"count" (null for a list never written), "values"}.
// A text list with a text that is not valid UTF-8 shows U+FFFD for each bad
// byte in "values" and has "values_base64", every text exactly, index for
// index.  A double that JSON cannot hold (NaN, an infinity) is null.
nlohmann::ordered_json phaseJson(const snapshot::PhaseSnapshot& phase);

// phaseJson(phase), then what described says of it:
//   {..., "name", "identity" (the phase label of its metrics), "state",
//    "stage" ("unknown", "pending", "running" or "ended"),
//    "count_unit": {"name", "shift"} (null while not known),
//    "started_at", "finished_at" (Unix seconds, null while not seen),
//    "fraction", "rate" (counted units a second, the shift applied),
//    "seconds_left", "seconds_taken" (snapshot::Progress; each null while
//    not known),
//    "fields": [{"key", "value" (null for NaN or an infinity),
//                "unit" (null for none)}],
//    "current_text"}
// Texts that are not valid UTF-8 show U+FFFD for each bad byte.
nlohmann::ordered_json phaseJson(const snapshot::PhaseSnapshot& phase,
                                 const snapshot::DescribedPhase& described);

// snapshot::putText() (vorpa/snapshot/put_text.h), under the name it had
// here before it moved to where every view shares it.
using snapshot::putText;

// The whole snapshot:
//   {"taken_at" (Unix time in seconds), "active_position" (null for none),
//    "labels": {name: value}, "job" (what the host says of the job, left
//    out for Outcome::kUnknown: a source that knows no job),
//    "phases": [phaseJson(phase, described), then describe()]}
// where "job" is
//   {"state" (outcomeName()), "reason" (left out when empty; as
//    snapshot::putText() gives it), "started", "finished" (Unix seconds by the host's clock),
//    "seconds" (snapshot::jobSeconds(): how long it has run, to "finished",
//    or to "taken_at" while running)}
// with a time not known or not finite left out, and "seconds" without a
// start, for a job that ended with no end time, or with an end before the
// start (a clock set back).  describe may be empty.
nlohmann::ordered_json snapshotJson(const snapshot::DescribedSnapshot& described,
                                    const Labels& labels, const PhaseDescriber& describe);

// snapshotJson() on one line, ASCII only: every other character is a
// \uXXXX escape, so that no text of a phase acts on a terminal or a page.
std::string renderJson(const snapshot::DescribedSnapshot& described, const Labels& labels,
                       const PhaseDescriber& describe);

// renderJson() of what TrackedSnapshot::described() gives of each phase
// of tracked (PhaseTracker::follow()), described again a phase at a time
// as its text is written, so that a long chain's text is made beside its
// snapshot and one description, not one for every phase.  Throws what
// describer throws.  REQUIRES: as TrackedSnapshot::described().
std::string renderJson(const snapshot::TrackedSnapshot& tracked,
                       const snapshot::Describer& describer, const Labels& labels,
                       const PhaseDescriber& describe);

// The same text, handed to write a piece at a time in order: the head,
// then each phase's object (after a comma from the second on), then the
// end; for a caller that keeps the text elsewhere than in a std::string.
// Throws what describer or write throws; write has then had the pieces
// before.
void writeJson(const snapshot::TrackedSnapshot& tracked, const snapshot::Describer& describer,
               const Labels& labels, const PhaseDescriber& describe,
               const std::function<void(std::string_view)>& write);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_JSON_H_
