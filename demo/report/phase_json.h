// SPDX-License-Identifier: MIT
// The demo's own keys in a phase's JSON, beside the toolkit's: the summary
// that --json prints and the server's /progress.json share them.

#ifndef VORPA_DEMO_PHASE_JSON_H_
#define VORPA_DEMO_PHASE_JSON_H_

#include <nlohmann/json.hpp>

#include "job/phase_plan.h"
#include "vorpa/watch/json.h"

namespace demo {

// Adds "name", "status_name", "unit", "seconds" (the phase's wall time, as
// it measured it: at its end or abort, start to end; while it runs, up to
// its last update) and "info" (what publish() wrote, by name) to object;
// "seconds" and "info" are null for a phase never run.
void describeInJson(const vorpa::snapshot::PhaseSnapshot& phase, const DecodedInfo& decoded,
                    nlohmann::ordered_json& object);

// The describer for the server, which decodes each phase it renders.
vorpa::watch::PhaseDescriber phaseDescriber();

}  // namespace demo

#endif  // VORPA_DEMO_PHASE_JSON_H_
