// SPDX-License-Identifier: MIT
// What every view of the demo reads: the job's feed, with the values the
// job shows beside each phase's counts (job/demo_phases.h) named as the
// demo's metrics for /metrics and --push.

#ifndef VORPA_DEMO_DEMO_FEED_H_
#define VORPA_DEMO_DEMO_FEED_H_

#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/feed.h"

namespace demo {

// Gives each field of description whose key is one of the demo's its
// metric, unit and help: files (vorpa_demo_files), errors
// (vorpa_demo_errors), and in bytes found_bytes, read_bytes and
// listed_bytes (vorpa_demo_found_bytes, ...).  Any other field stays in
// JSON only, as the job's describer gave it.
void nameFields(vorpa::snapshot::PhaseDescription& description);

// jobFeed (vorpa::Job::feed()) with the same source and states, each
// description its describer gives passed through nameFields().
// REQUIRES: as jobFeed's: the job outlives every view of the result.
vorpa::snapshot::Feed demoFeed(vorpa::snapshot::Feed jobFeed);

}  // namespace demo

#endif  // VORPA_DEMO_DEMO_FEED_H_
