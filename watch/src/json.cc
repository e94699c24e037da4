// SPDX-License-Identifier: MIT
#include "vorpa/watch/json.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "vorpa/snapshot/progress.h"
#include "vorpa/snapshot/put_text.h"
#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

using Json = nlohmann::ordered_json;

// The library's -1 means "never set": null says so without a magic number.
Json unlessUnset(int value) { return value == -1 ? Json() : Json(value); }

// The overloads of value() let list() and the description fields below share one call for whole
// numbers and doubles.
Json value(int number) { return number; }
// JSON has no NaN or infinity, so such a number is already null in the tree, where a describer
// sees it too.
Json value(double number) { return std::isfinite(number) ? Json(number) : Json(); }

// T picks the value() overload. The count is reported beside the values and not derived from them,
// so the two may differ: a count of -1 with no values gives {"count":null,"values":[]}.
template <class T>
Json list(int count, const std::vector<T>& values) {
  Json array = Json::array();
  for (const T& element : values) array.push_back(value(element));
  // Each inner pair begins with a string, so the JSON library reads the outer braces as an object
  // and not as an array of arrays.
  return {{"count", unlessUnset(count)}, {"values", std::move(array)}};
}

// Texts are bytes: any that is not valid UTF-8 makes values_base64 hold
// every text exactly, index for index.
Json textList(int count, const std::vector<std::string>& texts) {
  Json shown = Json::array();
  bool exact = true;
  for (const std::string& text : texts) {
    shown.push_back(snapshot::validUtf8(text));
    // Once false, exact stays false, and the later texts are no longer checked.
    exact = exact && snapshot::isValidUtf8(text);
  }
  Json object = {{"count", unlessUnset(count)}, {"values", std::move(shown)}};
  if (!exact) {
    // The reference points into object, whose ordered members lie in a vector: adding another
    // member while encoded is in use could move them and leave it dangling.
    Json& encoded = object["values_base64"] = Json::array();
    for (const std::string& text : texts) encoded.push_back(snapshot::base64(text));
  }
  return object;
}

// A NaN or infinite time counts as not known, so jobJson() leaves its member out.
std::optional<double> knownTime(const std::optional<double>& at) {
  return at && std::isfinite(*at) ? at : std::nullopt;
}

// Apart from the state, a member that is not known is left out, where phaseJson() writes null
// instead. snapshotJson() calls this only for an outcome other than kUnknown.
Json jobJson(const snapshot::Snapshot& snapshot) {
  const snapshot::JobReport& job = snapshot.job;
  Json object = {{"state", snapshot::outcomeName(job.outcome)}};
  if (!job.reason.empty()) snapshot::putText(object, "reason", job.reason);
  if (const auto started = knownTime(job.startedAt)) object["started"] = *started;
  if (const auto finished = knownTime(job.finishedAt)) object["finished"] = *finished;
  if (const auto seconds = snapshot::jobSeconds(snapshot)) object["seconds"] = *seconds;
  return object;
}

}  // namespace

// The part of a phase that needs no description. Members keep the order given here, and a negative
// parent position becomes null, while 0 is a real position.
Json phaseJson(const snapshot::PhaseSnapshot& phase) {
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

// Starts from the plain object above and appends what the description adds, so the plain members
// come first. Texts go through validUtf8() because the library's dump() throws on bytes that are
// not UTF-8 unless told otherwise, and a caller of snapshotJson() may dump the tree that way.
Json phaseJson(const snapshot::PhaseSnapshot& phase, const snapshot::DescribedPhase& described) {
  const snapshot::PhaseDescription& description = described.description;
  Json object = phaseJson(phase);
  object["name"] = snapshot::validUtf8(description.name);
  object["identity"] = snapshot::validUtf8(described.identity);
  object["state"] = snapshot::validUtf8(description.state);
  object["stage"] = snapshot::stageName(description.stage);
  // A unit without a name is null as a whole; its shift is then not shown.
  object["count_unit"] = description.unit.name.empty()
                             ? Json()
                             : Json{{"name", snapshot::validUtf8(description.unit.name)},
                                    {"shift", description.unit.shift}};
  object["started_at"] = described.startedAt ? Json(*described.startedAt) : Json();
  object["finished_at"] = described.finishedAt ? Json(*described.finishedAt) : Json();
  const snapshot::Progress& progress = described.progress;
  // Each of these four is null in two cases: when the optional is empty, and when value() meets a
  // number that is not finite.
  object["fraction"] = progress.fraction ? value(*progress.fraction) : Json();
  object["rate"] = progress.rate ? value(*progress.rate) : Json();
  object["seconds_left"] = progress.secondsLeft ? value(*progress.secondsLeft) : Json();
  object["seconds_taken"] = progress.secondsTaken ? value(*progress.secondsTaken) : Json();
  Json fields = Json::array();
  for (const snapshot::Field& field : description.fields) {
    fields.push_back(
        {{"key", snapshot::validUtf8(field.key)},
         {"value", value(field.value)},
         {"unit", field.unit.empty() ? Json() : Json(snapshot::validUtf8(field.unit))}});
  }
  object["fields"] = std::move(fields);
  object["current_text"] = snapshot::validUtf8(description.currentText);
  return object;
}

// Builds the whole tree at once. described.phases must have an entry for each of snapshot.phases,
// as the two are read by the same index. "phases" has to stay the last member: writeSnapshotJson()
// cuts the end off this function's text to write the phases itself.
Json snapshotJson(const snapshot::DescribedSnapshot& described, const Labels& labels,
                  const PhaseDescriber& describe) {
  const snapshot::Snapshot& snapshot = described.snapshot;
  // Cut to whole milliseconds first, then divided: 12345678 microseconds become 12345 ms and are
  // shown as 12.345.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.takenAt.time_since_epoch());
  // Starts as an object, so that no labels give {} and not null.
  Json labelObject = Json::object();
  for (const auto& [name, text] : labels)
    labelObject[snapshot::validUtf8(name)] = snapshot::validUtf8(text);
  Json phases = Json::array();
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    const snapshot::PhaseSnapshot& phase = snapshot.phases[i];
    Json object = phaseJson(phase, described.phases[i]);
    // The describer runs last and gets the finished object, so it can replace members as well as
    // add them.
    if (describe) describe(phase, object);
    phases.push_back(std::move(object));
  }
  const double takenAt = static_cast<double>(millis.count()) / 1000.0;
  Json object = {
      {"taken_at", takenAt},
      {"active_position", snapshot.activePosition >= 0 ? Json(snapshot.activePosition) : Json()},
      {"labels", std::move(labelObject)}};
  if (snapshot.job.outcome != snapshot::Outcome::kUnknown) {
    object["job"] = jobJson(snapshot);
  }
  object["phases"] = std::move(phases);
  return object;
}

namespace {

// The text of snapshotJson() into out (a std::string, or anything with
// its reserve() and append()), a phase at a time, so that no more than one
// phase's tree is held beside the text of a long chain: phaseAt(i) gives
// phase i described.  A describer may put in bytes that are not UTF-8:
// they become U+FFFD rather than an exception.
template <class Out, class PhaseAt>
void writeSnapshotJson(const snapshot::Snapshot& snapshot, const Labels& labels,
                       const PhaseDescriber& describe, const PhaseAt& phaseAt, Out& out) {
  const auto dump = [](const Json& json) {
    return json.dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  // A copy without the phases, so that snapshotJson() writes all other members and describe is not
  // called for it. A member added to the snapshot that snapshotJson() shows must be copied here
  // too, or the streamed text will lack it.
  snapshot::DescribedSnapshot head;
  head.snapshot.takenAt = snapshot.takenAt;
  head.snapshot.activePosition = snapshot.activePosition;
  head.snapshot.job = snapshot.job;
  std::string text = dump(snapshotJson(head, labels, describe));
  // With no phases the text ends in "phases":[]}. Dropping those three characters and putting '['
  // back leaves the array open for the loop.
  constexpr std::string_view kNoPhases = "[]}";
  text.resize(text.size() - kNoPhases.size());
  text += '[';
  out.append(text);
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    // What phaseAt(i) returns may be a temporary. It lasts until phaseJson() returns, and object
    // holds copies of what it needs.
    Json object = phaseJson(snapshot.phases[i], phaseAt(i));
    if (describe) describe(snapshot.phases[i], object);
    // One buffer serves every phase, so a piece handed to out is overwritten in the next turn.
    text.clear();
    if (i != 0) text += ',';
    text += dump(object);
    // The first phase also sizes the rest: at 399 bytes in a chain of 11, (399 + 1) * 10 / 4 * 5 +
    // 2 asks for 5002 more bytes, the 1 being the comma and the 2 the closing "]}".
    out.append(text);
    // Room for the rest at a quarter more than the first phase took each,
    // rather than growing by doubling: a long chain's text then holds
    // about its own size, not up to twice that while it is written.
    if (i == 0) out.reserve((text.size() + 1) * (snapshot.phases.size() - 1) / 4 * 5 + 2);
  }
  // Without phases this directly follows the '[', which restores the "[]}" cut off above.
  out.append("]}");
}

// What writeSnapshotJson() asks of a sink, of a function that takes the
// pieces.
class PieceOut {
 public:
  // Keeps a reference only, so the function must outlive this object. The members are const
  // because writeJson() declares its sink const.
  explicit PieceOut(const std::function<void(std::string_view)>& write) : write_(write) {}
  void reserve(std::size_t /*more*/) const {}
  void append(std::string_view piece) const { write_(piece); }

 private:
  const std::function<void(std::string_view)>& write_;
};

// The text grown from what it holds, so that reserve() counts from there.
class StringOut {
 public:
  explicit StringOut(std::string& text) : text_(text) {}
  void reserve(std::size_t more) { text_.reserve(text_.size() + more); }
  void append(std::string_view piece) { text_.append(piece); }

 private:
  std::string& text_;
};

}  // namespace

std::string renderJson(const snapshot::DescribedSnapshot& described, const Labels& labels,
                       const PhaseDescriber& describe) {
  std::string text;
  StringOut out(text);
  // The phases are described already, so the lambda's explicit return type hands out references
  // and saves a copy of each.
  writeSnapshotJson(
      described.snapshot, labels, describe,
      [&described](std::size_t i) -> const snapshot::DescribedPhase& {
        return described.phases[i];
      },
      out);
  return text;
}

// Describes each phase only when its turn comes. write is called on this thread, in order: once
// for the start, once per phase and once for the end. A piece is valid only during its call.
void writeJson(const snapshot::TrackedSnapshot& tracked, const snapshot::Describer& describer,
               const Labels& labels, const PhaseDescriber& describe,
               const std::function<void(std::string_view)>& write) {
  const PieceOut out(write);
  writeSnapshotJson(
      tracked.snapshot(), labels, describe,
      [&](std::size_t i) { return tracked.described(i, describer); }, out);
}

// The same text as writeJson() gives, gathered in one string.
std::string renderJson(const snapshot::TrackedSnapshot& tracked,
                       const snapshot::Describer& describer, const Labels& labels,
                       const PhaseDescriber& describe) {
  std::string text;
  StringOut out(text);
  writeSnapshotJson(
      tracked.snapshot(), labels, describe,
      [&](std::size_t i) { return tracked.described(i, describer); }, out);
  return text;
}

}  // namespace watch
}  // namespace vorpa
