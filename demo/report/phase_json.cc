// SPDX-License-Identifier: MIT
#include "report/phase_json.h"

#include "job/units.h"
#include "vorpa/watch/json.h"

namespace demo {

// Adds the demo's keys to a phase's JSON object. The caller supplies the decoded information, so a
// row that has been decoded already isn't decoded again, while the describer below decodes on each
// call.
void describeInJson(const vorpa::snapshot::PhaseSnapshot& phase, const DecodedInfo& decoded,
                    nlohmann::ordered_json& object) {
  using Json = nlohmann::ordered_json;
  object["name"] = phaseName(phase.id);
  object["status_name"] = statusName(phase.status);
  // Set before the hasInfo test, so a phase without information still gets a unit, from the
  // default shift.
  object["unit"] = countUnit(phase.id, decoded.info.unitShift);
  if (!decoded.hasInfo) {
    // A default Json is null: the keys stay present, so readers need not test for them.
    object["seconds"] = Json();
    object["info"] = Json();
    return;
  }
  const PhaseInfo& info = decoded.info;
  object["seconds"] = info.seconds;
  const char* rate = rateUnit(phase.id);
  Json named = {{"files", info.filesDone},
                {"errors", info.errors},
                {"unit_shift", info.unitShift},
                {"mib", info.mibDone},
                {"rate", info.rate},
                {"rate_unit", rate != nullptr ? Json(rate) : Json()}};
  vorpa::watch::putText(named, "current_path", info.currentPath);
  object["info"] = std::move(named);
}

vorpa::watch::PhaseDescriber phaseDescriber() {
  // Captures nothing, so the describer can outlive the scope that made it.
  return [](const vorpa::snapshot::PhaseSnapshot& phase, nlohmann::ordered_json& object) {
    describeInJson(phase, decodeInfo(phase.ints, phase.doubles, phase.texts), object);
  };
}

}  // namespace demo
