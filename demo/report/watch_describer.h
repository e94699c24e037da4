// SPDX-License-Identifier: MIT
// What the demo's phases mean to vorpa::watch: their names, states, units
// and fields, for /metrics and /progress.json.

#ifndef VORPA_DEMO_WATCH_DESCRIBER_H_
#define VORPA_DEMO_WATCH_DESCRIBER_H_

#include "job/phase_plan.h"
#include "vorpa/snapshot/describer.h"

namespace demo {

// The phase as the watch shows it: named by phaseName(); in one of the
// states pending, running, finished (Stage kEnded), aborted or passed_over
// (kEnded); counting files (scan, manifest) or bytes in units of
// 1 << unitShift (the hashing phases, whose unit is not known until they
// publish their information); with the fields files (vorpa_demo_files),
// errors (vorpa_demo_errors) and, in bytes, found_bytes (scan), read_bytes
// (hash, verify and their files) or listed_bytes (manifest); and the
// current path as its current text.  A phase without information (never
// run) has no fields.
vorpa::snapshot::PhaseDescription describePhase(const vorpa::snapshot::PhaseSnapshot& phase,
                                                const DecodedInfo& decoded);

// The describer for the server, which decodes each phase it describes.
vorpa::snapshot::Describer watchDescriber();

}  // namespace demo

#endif  // VORPA_DEMO_WATCH_DESCRIBER_H_
