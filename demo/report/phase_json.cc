// SPDX-License-Identifier: MIT
#include "report/phase_json.h"

#include <cstdint>
#include <utility>

#include "report/phase_values.h"
#include "vorpa/snapshot/put_text.h"
#include "vorpa/snapshot/text_bytes.h"

namespace demo {

// Adds the demo's keys to the JSON object of one phase. The callback from phaseDescriber() owns
// its describer; it reads the rate already in the object, describes the phase and passes both to
// addDemoKeys(), which writes what figuresOf() makes of them into the same object. The rate must
// therefore be there before the callback runs.
void addDemoKeys(const vorpa::snapshot::PhaseDescription& description,
                 std::optional<double> countRate, nlohmann::ordered_json& object) {
  using Json = nlohmann::ordered_json;
  const PhaseFigures figures = figuresOf(description, countRate);
  object["status_name"] = vorpa::snapshot::validUtf8(description.state);
  object["unit"] = description.unit.name.empty()
                       ? Json()
                       : Json(vorpa::snapshot::validUtf8(description.unit.name));
  object["seconds"] = figures.seconds ? Json(*figures.seconds) : Json();
  // The keys above are set by now, so a phase that has not started still has them, with a null
  // info instead of zeros.
  if (!figures.started) {
    object["info"] = Json();
    return;
  }
  // Each inner pair starts with a string, so the library builds an object, not an array. The casts
  // make the counts JSON integers: 3, not 3.0.
  Json info = {{"files", static_cast<std::int64_t>(figures.files)},
               {"errors", static_cast<std::int64_t>(figures.errors)},
               {"unit_shift", description.unit.shift},
               {"mib", figures.bytes / kBytesPerMib},
               {"rate", figures.rate},
               {"rate_unit", figures.rateUnit != nullptr ? Json(figures.rateUnit) : Json()}};
  vorpa::snapshot::putText(info, "current_path", description.currentText);
  object["info"] = std::move(info);
}

vorpa::watch::PhaseDescriber phaseDescriber(vorpa::snapshot::Describer describer) {
  return [describer = std::move(describer)](const vorpa::snapshot::PhaseSnapshot& phase,
                                            nlohmann::ordered_json& object) {
    std::optional<double> countRate;
    // A rate that is missing or null leaves countRate empty; get<double>() would throw on a null.
    if (const auto rate = object.find("rate"); rate != object.end() && rate->is_number()) {
      countRate = rate->get<double>();
    }
    addDemoKeys(vorpa::snapshot::describePhase(describer, phase), countRate, object);
  };
}

}  // namespace demo
