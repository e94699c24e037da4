// A snapshot as JSON: the body of /progress.json and of each event of
// /events, and a host's own reports.

#ifndef VORPA_WATCH_JSON_H_
#define VORPA_WATCH_JSON_H_

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "vorpa/watch/labels.h"
#include "vorpa/watch/snapshot.h"

namespace vorpa {
namespace watch {

// Adds a host's own keys to one phase's object (its name, units, the
// meaning of its fields), or replaces some.  Called with no lock held.
using PhaseDescriber =
    std::function<void(const PhaseSnapshot& phase, nlohmann::ordered_json& object)>;

// One phase:
//   {"position", "parent_position" (null for none), "id", "status",
//    "total", "processed" (each null for the library's -1, "never set"),
//    "lists": {"ints", "doubles", "texts"}}
// where each list is {"count" (null for a list never written), "values"}.
// A text list with a text that is not valid UTF-8 shows U+FFFD for each bad
// byte in "values" and has "values_base64", every text exactly, index for
// index.  A double that JSON cannot hold (NaN, an infinity) is null.
nlohmann::ordered_json phaseJson(const PhaseSnapshot& phase);

// The whole snapshot:
//   {"taken_at" (Unix time in seconds), "active_position" (null for none),
//    "labels": {name: value}, "phases": [phaseJson(), then describe()]}
// describe may be empty.
nlohmann::ordered_json snapshotJson(const Snapshot& snapshot, const Labels& labels,
                                    const PhaseDescriber& describe);

// snapshotJson() on one line, ASCII only: every other character is a
// \uXXXX escape, so that no text of a phase acts on a terminal or a page.
std::string renderJson(const Snapshot& snapshot, const Labels& labels,
                       const PhaseDescriber& describe);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_JSON_H_
