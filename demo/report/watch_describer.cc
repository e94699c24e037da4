// SPDX-License-Identifier: MIT
#include "report/watch_describer.h"

#include <string>
#include <vector>

#include "job/units.h"

namespace demo {
namespace {

using vorpa::snapshot::Field;
using vorpa::snapshot::Stage;
using vorpa::snapshot::StateName;

// Turns a phase snapshot into the name, state, unit and fields the watch shows. One static table
// of states serves both sides: watchDescriber() hands it to the describer as the list of possible
// states, and describePhase() looks each phase's status up in it, so the two cannot disagree. The
// describer's callback decodes the snapshot first, then passes both forms to describePhase().
const std::vector<StateName>& states() {
  // Public statuses: the library reports the initial status as "other".
  static const std::vector<StateName> all = {
      {Vp_ProgressCallbacks::kStatusOther, "pending", Stage::kPending},
      {kRunning, "running", Stage::kRunning},
      {kFinished, "finished", Stage::kEnded},
      {Vp_Phase::kStatusAborted, "aborted", Stage::kEnded},
      {Vp_Phase::kStatusPassedOver, "passed_over", Stage::kEnded}};
  return all;
}

// The bytes field: what scan found, what a hashing phase read, what the
// manifest listed.
Field bytesField(int id, double mib) {
  const double bytes = mib * kBytesPerMib;
  if (id == kScanId) {
    return {"found_bytes", "vorpa_demo_found_bytes", "bytes",
            "Bytes of the regular files the scan found.", bytes};
  }
  if (id == kManifestId) {
    return {"listed_bytes", "vorpa_demo_listed_bytes", "bytes",
            "Bytes of the files the manifest lists.", bytes};
  }
  // Every id other than scan and manifest ends here, so a new kind of phase would report its bytes
  // as read.
  return {"read_bytes", "vorpa_demo_read_bytes", "bytes",
          "Bytes the phase read, or covered by their stamps when verifying by stamps.", bytes};
}

}  // namespace

vorpa::snapshot::PhaseDescription describePhase(const vorpa::snapshot::PhaseSnapshot& phase,
                                                const DecodedInfo& decoded) {
  vorpa::snapshot::PhaseDescription description;
  description.name = phaseName(phase.id);
  // Stands only for a status the table lacks: a match below replaces it and sets the stage too,
  // which otherwise keeps its default.
  description.state = statusName(phase.status);
  for (const StateName& state : states()) {
    if (state.status == phase.status) {
      description.state = state.name;
      description.stage = state.stage;
    }
  }
  // Files are counted singly, hence shift 0, known even before the phase publishes anything. With
  // a unitShift of 20, a byte phase's count of 3 means 3 MiB.
  if (countedBy(phase.id) == Counted::kFiles) {
    description.unit = {"files", 0};
  } else if (decoded.hasInfo) {
    description.unit = {"bytes", decoded.info.unitShift};
  }
  if (!decoded.hasInfo) return description;
  const PhaseInfo& info = decoded.info;
  description.fields = {
      {"files", "vorpa_demo_files", "", "Files the phase has done.",
       static_cast<double>(info.filesDone)},
      {"errors", "vorpa_demo_errors", "", "Entries that failed, each counted once.",
       static_cast<double>(info.errors)},
      bytesField(phase.id, info.mibDone)};
  description.currentText = info.currentPath;
  description.seconds = info.seconds;
  return description;
}

vorpa::snapshot::Describer watchDescriber() {
  vorpa::snapshot::Describer describer;
  describer.states = states();
  describer.describe = [](const vorpa::snapshot::PhaseSnapshot& phase) {
    return describePhase(phase, decodeInfo(phase.ints, phase.doubles, phase.texts));
  };
  return describer;
}

}  // namespace demo
