#include "vorpa/watch/json.h"

#include <chrono>
#include <cmath>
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

Json snapshotJson(const Snapshot& snapshot, const Labels& labels, const PhaseDescriber& describe) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.takenAt.time_since_epoch());
  Json labelObject = Json::object();
  for (const auto& [name, text] : labels) labelObject[validUtf8(name)] = validUtf8(text);
  Json phases = Json::array();
  for (const PhaseSnapshot& phase : snapshot.phases) {
    Json object = phaseJson(phase);
    if (describe) describe(phase, object);
    phases.push_back(std::move(object));
  }
  return {
      {"taken_at", static_cast<double>(millis.count()) / 1000.0},
      {"active_position", snapshot.activePosition >= 0 ? Json(snapshot.activePosition) : Json()},
      {"labels", std::move(labelObject)},
      {"phases", std::move(phases)}};
}

std::string renderJson(const Snapshot& snapshot, const Labels& labels,
                       const PhaseDescriber& describe) {
  // A describer may put in bytes that are not UTF-8: they become U+FFFD
  // rather than an exception.
  return snapshotJson(snapshot, labels, describe)
      .dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace watch
}  // namespace vorpa
