#include "vorpa/watch/json.h"

#include <chrono>
#include <cmath>
#include <string_view>
#include <vector>

#include "vorpa/watch/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

using Json = nlohmann::ordered_json;

// The library's -1 means "never set": null says so without a magic number.
Json unlessUnset(int value) { return value == -1 ? Json() : Json(value); }

Json value(int number) { return number; }
Json value(double number) { return std::isfinite(number) ? Json(number) : Json(); }

template <class T>
Json list(int count, const std::vector<T>& values) {
  Json array = Json::array();
  for (const T& element : values) array.push_back(value(element));
  return {{"count", unlessUnset(count)}, {"values", std::move(array)}};
}

// Texts are bytes: any that is not valid UTF-8 makes values_base64 hold
// every text exactly, index for index.
Json textList(int count, const std::vector<std::string>& texts) {
  Json shown = Json::array();
  bool exact = true;
  for (const std::string& text : texts) {
    shown.push_back(validUtf8(text));
    exact = exact && isValidUtf8(text);
  }
  Json object = {{"count", unlessUnset(count)}, {"values", std::move(shown)}};
  if (!exact) {
    Json& encoded = object["values_base64"] = Json::array();
    for (const std::string& text : texts) encoded.push_back(base64(text));
  }
  return object;
}

}  // namespace

Json phaseJson(const PhaseSnapshot& phase) {
  return {{"position", phase.position},
          {"parent_position", phase.parentPosition >= 0 ? Json(phase.parentPosition) : Json()},
          {"id", phase.id},
          {"status", phase.status},
          {"total", unlessUnset(phase.total)},
          {"processed", unlessUnset(phase.processed)},
          {"lists",
           {{"ints", list(phase.intCount, phase.ints)},
            {"doubles", list(phase.doubleCount, phase.doubles)},
            {"texts", textList(phase.textCount, phase.texts)}}}};
}

Json phaseJson(const PhaseSnapshot& phase, const DescribedPhase& described) {
  const PhaseDescription& description = described.description;
  Json object = phaseJson(phase);
  object["name"] = validUtf8(description.name);
  object["identity"] = validUtf8(described.identity);
  object["state"] = validUtf8(description.state);
  object["stage"] = stageName(description.stage);
  object["count_unit"] =
      description.unit.name.empty()
          ? Json()
          : Json{{"name", validUtf8(description.unit.name)}, {"shift", description.unit.shift}};
  object["started_at"] = described.startedAt ? Json(*described.startedAt) : Json();
  object["finished_at"] = described.finishedAt ? Json(*described.finishedAt) : Json();
  Json fields = Json::array();
  for (const Field& field : description.fields) {
    fields.push_back({{"key", validUtf8(field.key)},
                      {"value", value(field.value)},
                      {"unit", field.unit.empty() ? Json() : Json(validUtf8(field.unit))}});
  }
  object["fields"] = std::move(fields);
  object["current_text"] = validUtf8(description.currentText);
  return object;
}

Json snapshotJson(const DescribedSnapshot& described, const Labels& labels,
                  const PhaseDescriber& describe) {
  const Snapshot& snapshot = described.snapshot;
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.takenAt.time_since_epoch());
  Json labelObject = Json::object();
  for (const auto& [name, text] : labels) labelObject[validUtf8(name)] = validUtf8(text);
  Json phases = Json::array();
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    const PhaseSnapshot& phase = snapshot.phases[i];
    Json object = phaseJson(phase, described.phases[i]);
    if (describe) describe(phase, object);
    phases.push_back(std::move(object));
  }
  return {
      {"taken_at", static_cast<double>(millis.count()) / 1000.0},
      {"active_position", snapshot.activePosition >= 0 ? Json(snapshot.activePosition) : Json()},
      {"labels", std::move(labelObject)},
      {"phases", std::move(phases)}};
}

std::string renderJson(const DescribedSnapshot& described, const Labels& labels,
                       const PhaseDescriber& describe) {
  // As snapshotJson(...).dump(), a phase at a time, so that no more than
  // one phase's tree is held beside the text of a long chain.  A describer
  // may put in bytes that are not UTF-8: they become U+FFFD rather than an
  // exception.
  const auto dump = [](const Json& json) {
    return json.dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  DescribedSnapshot head;
  head.snapshot.takenAt = described.snapshot.takenAt;
  head.snapshot.activePosition = described.snapshot.activePosition;
  std::string text = dump(snapshotJson(head, labels, describe));
  constexpr std::string_view kNoPhases = "[]}";
  text.resize(text.size() - kNoPhases.size());
  text += '[';
  const Snapshot& snapshot = described.snapshot;
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    Json object = phaseJson(snapshot.phases[i], described.phases[i]);
    if (describe) describe(snapshot.phases[i], object);
    if (i != 0) text += ',';
    text += dump(object);
  }
  text += "]}";
  return text;
}

}  // namespace watch
}  // namespace vorpa
