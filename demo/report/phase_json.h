// SPDX-License-Identifier: MIT
// The demo's own keys in a phase's JSON, beside vorpa::watch's: the
// summary that --json prints and the server's /progress.json share them.

#ifndef VORPA_DEMO_PHASE_JSON_H_
#define VORPA_DEMO_PHASE_JSON_H_

#include <optional>

#include <nlohmann/json.hpp>

#include "vorpa/snapshot/describer.h"
#include "vorpa/watch/json.h"

namespace demo {

// Adds to object what figuresOf(description, countRate) says of the
// phase: "status_name" (its state), "unit" (what its counts count),
// "seconds" (start to end by the job's clock; null until it has ended)
// and "info" (null until it has started, else "files", "errors",
// "unit_shift", "mib", "rate", "rate_unit" and "current_path", with
// "current_path_base64" for a text that is not UTF-8).  demo/README.md
// says what each holds.
void addDemoKeys(const vorpa::snapshot::PhaseDescription& description,
                 std::optional<double> countRate, nlohmann::ordered_json& object);

// The server's describe, which adds the demo's keys to each phase's
// object: each phase described by describer (the demo feed's), with the
// rate the watch put under "rate" in the object as countRate.
vorpa::watch::PhaseDescriber phaseDescriber(vorpa::snapshot::Describer describer);

}  // namespace demo

#endif  // VORPA_DEMO_PHASE_JSON_H_
