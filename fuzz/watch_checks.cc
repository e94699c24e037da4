// SPDX-License-Identifier: MIT
#include "watch_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/snapshot.h"
#include "vorpa/snapshot/text_bytes.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"
#include "vorpa/watch/negotiation.h"
#include "watch_input.h"

namespace vorpa_fuzz {
namespace {

using vorpa::snapshot::DescribedSnapshot;
using vorpa::snapshot::Snapshot;
using vorpa::watch::MetricsFormat;

// Checks stay on in every build, unlike assert(), which matters because several callers do work
// inside the condition, such as decoding or parsing into a variable used afterwards. The message
// states the rule that ought to hold, so what is printed is the rule that was broken.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "vorpa watch fuzz: %s\n", what);
  std::abort();
}

// Runs on raw bytes, valid or not. The first three checks tie the two UTF-8 functions to each
// other without a second decoder; the last one encodes the unrepaired text, so base64 has to carry
// every byte value.
void checkText(std::string_view text) {
  const std::string valid = vorpa::snapshot::validUtf8(text);
  require(vorpa::snapshot::isValidUtf8(valid), "validUtf8() gives valid UTF-8");
  require(vorpa::snapshot::validUtf8(valid) == valid,
          "validUtf8() of its own result changes nothing");
  // Compares two answers, not two texts: for an "a" followed by the byte 0xFF, isValidUtf8() says
  // false and the repaired text differs, so false == false holds.
  require(vorpa::snapshot::isValidUtf8(text) == (valid == text),
          "validUtf8() changes exactly the texts isValidUtf8() refuses");
  const std::string encoded = vorpa::snapshot::base64(text);
  std::string decoded;
  // The decode must come first in the condition, since it fills the string that the second half
  // compares.
  require(vorpa::snapshot::decodeBase64(encoded, decoded) && decoded == text,
          "decodeBase64() gives back the bytes of base64()");
}

// decodeBase64() accepts only what base64() gives.
void checkStrictDecode(const std::string& candidate) {
  // A refusal proves nothing here and passes; only an accepted text is encoded again, and it must
  // come back character for character.
  std::string decoded;
  if (vorpa::snapshot::decodeBase64(candidate, decoded)) {
    require(vorpa::snapshot::base64(decoded) == candidate,
            "decodeBase64() accepts only texts that base64() gives");
  }
}

// Random bytes are rarely close to base64, so a second candidate starts from a real encoding and
// breaks it in one place. The last input byte picks both the place and the new character, which
// lets the fuzzer steer them.
void checkBase64Texts(const std::string& bytes) {
  checkStrictDecode(bytes);
  // A valid encoding with one character changed, mostly near the padding
  // and the bits after the last byte.
  std::string tampered = vorpa::snapshot::base64(bytes);
  // With no characters the remainder below would divide by zero.
  if (tampered.empty()) return;
  // Taken as unsigned, so the mark is 0 to 255 and can't turn into a huge index through a negative
  // char.
  const unsigned mark = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
  // Picks one of the last three characters, or fewer in a shorter text. For the input "a" the
  // encoding is "YQ==" and the mark 97: 97 % 3 is 1, so the place is 4 - 1 - 1 = 2, the first
  // padding sign.
  const std::size_t at = tampered.size() - 1 - mark % std::min<std::size_t>(tampered.size(), 3);
  static constexpr char kChoices[] = "AQgw+/=9Zz";
  // Dividing by 3 first keeps the choice from simply following the place. The mark 97 gives 32 %
  // 10 = 2, a 'g', and so "YQg=". The 1 taken off sizeof leaves out the terminating NUL.
  tampered[at] = kChoices[mark / 3 % (sizeof kChoices - 1)];
  checkStrictDecode(tampered);
}

// Checks one direction only: a header that does contain the word may still lead to either format,
// so nothing is claimed about it. Letters are lowered by hand, for ASCII alone, so the locale has
// no say.
void checkAccept(const std::string& accept) {
  std::string lower = accept;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("openmetrics") == std::string::npos) {
    require(vorpa::watch::negotiateFormat(accept) == MetricsFormat::kPrometheusText,
            "an Accept header without \"openmetrics\" selects the text format");
  }
}

void checkPositions(const WatchInput& input, const Snapshot& snapshot) {
  // Must come before the loop, which indexes the snapshot by the chain's length.
  require(snapshot.phases.size() == input.chain.size(), "the snapshot has every chain phase");
  for (std::size_t i = 0; i < input.chain.size(); ++i) {
    const vorpa::snapshot::PhaseSnapshot& phase = snapshot.phases[i];
    require(phase.position == static_cast<int>(i), "a phase's position is its index");
    require(phase.parentPosition == input.positionOf(input.parents[i]),
            "the parent position is the linear search's");
  }
  require(snapshot.activePosition == input.positionOf(input.active),
          "the active position is the linear search's");
}

// A describer that puts the input's bytes everywhere a host may: a phase
// is named by its first text, and its state by its second; its current
// text is its last; the input's bytes are the states' names and a field's
// HELP; its unit and shift come from its id.
vorpa::snapshot::Describer fuzzDescriber(const WatchInput& input) {
  vorpa::snapshot::Describer describer;
  // The added "x" keeps the first and third names different whatever the input holds. The first
  // can still equal "b", so a repeated state name is among the cases tried.
  describer.states = {{0, input.bytes, vorpa::snapshot::Stage::kRunning},
                      {1, "b", vorpa::snapshot::Stage::kEnded},
                      {2, input.bytes + "x", vorpa::snapshot::Stage::kPending}};
  // The help text is copied into the lambda, so the describer doesn't depend on the input's string
  // staying alive.
  describer.describe = [help = input.bytes](const vorpa::snapshot::PhaseSnapshot& phase) {
    vorpa::snapshot::PhaseDescription description;
    const std::size_t texts = phase.texts.size();
    description.name = texts > 0 ? phase.texts[0] : "";
    // A phase with fewer than two texts falls back to "b", a listed state; a second text can name
    // a state that is not in the list at all.
    description.state = texts > 1 ? phase.texts[1] : "b";
    description.stage = static_cast<vorpa::snapshot::Stage>(phase.status % 4);
    description.currentText = texts > 0 ? phase.texts.back() : "";
    // Mixes usable and unusable units. Id 4 gives "files" with shift 28 - 3 = 25; id 2 gives no
    // unit name; id 10 gives "files" with shift 70 % 70 - 3 = -3, below the 0 to 63 that
    // checkExposition() takes as known.
    description.unit = {phase.id % 3 == 0   ? "bytes"
                        : phase.id % 3 == 1 ? "files"
                                            : "",
                        phase.id * 7 % 70 - 3};
    // Each double becomes a field of the same name and family, so a phase with two doubles hands
    // the renderer the same field twice.
    for (const double value : phase.doubles) {
      description.fields.push_back({"d", "fuzz_value", "", help, value});
    }
    return description;
  };
  return describer;
}

// ---- The exposition, line by line ------------------------------------------

struct Sample {
  std::string name;
  // A vector and not a map, because checkSample() compares the constant labels by position and a
  // map would lose the order and any repeated name.
  std::vector<std::pair<std::string, std::string>> labels;  // values unescaped
  std::string value;
};

// Reads a quoted label value from line[at], the opening quote passed, up
// to its closing quote, undoing the three escapes; at ends past the closing
// quote.  False for any other escape or no closing quote.
bool parseLabelValue(std::string_view line, std::size_t& at, std::string& value) {
  // An escape takes two steps: the body moves on to the escaped character and the loop's own
  // increment passes it. An escaped quote is therefore never seen by the loop condition and can't
  // end the value.
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      value += line[at];
      continue;
    }
    // A backslash as the last character has nothing to escape.
    if (++at == line.size()) return false;
    const char escaped = line[at];
    if (escaped != 'n' && escaped != '\\' && escaped != '"') return false;
    value += escaped == 'n' ? '\n' : escaped;
  }
  // The loop also stops when the line runs out, which means that the closing quote never came.
  if (at == line.size()) return false;
  ++at;
  return true;
}

// Reads `name{label="value",...} value` or `name value`; false for any
// other shape, an escape the format does not have included.
bool parseSample(std::string_view line, Sample& sample) {
  // The name ends at a brace or a space, whichever is first: in "vorpa_phases 3" that is index 12,
  // and the value is what follows. An empty name is refused.
  const std::size_t nameEnd = line.find_first_of("{ ");
  if (nameEnd == 0 || nameEnd == std::string_view::npos) return false;
  sample.name = line.substr(0, nameEnd);
  std::size_t at = nameEnd;
  if (line[at] == '{') {
    ++at;
    // Each round reads one label and leaves the position on a comma, the closing brace or the next
    // name. The comma is skipped if present but not demanded.
    while (at < line.size() && line[at] != '}') {
      const std::size_t equals = line.find("=\"", at);
      if (equals == std::string_view::npos) return false;
      std::string name(line.substr(at, equals - at));
      std::string value;
      at = equals + 2;
      if (!parseLabelValue(line, at, value)) return false;
      sample.labels.emplace_back(std::move(name), std::move(value));
      if (at < line.size() && line[at] == ',') ++at;
    }
    // The position never passes the end of the line, so equality is enough to tell that the brace
    // is missing.
    if (at == line.size()) return false;
    ++at;  // the closing brace
  }
  if (at >= line.size() || line[at] != ' ') return false;
  sample.value = line.substr(at + 1);
  // A second space would mean a further column, such as a timestamp, and is refused.
  return !sample.value.empty() && sample.value.find(' ') == std::string::npos;
}

// The label's value, after the constant labels; null when it is missing.
const std::string* labelOf(const Sample& sample, std::string_view name) {
  // The first match wins. The pointer leads into the sample's own labels, so it must not outlive
  // the sample.
  for (const auto& [label, value] : sample.labels) {
    if (label == name) return &value;
  }
  return nullptr;
}

// What the samples of an exposition were found to hold, to compare with
// what the snapshot says they should.
struct SampleCounts {
  std::size_t texts = 0;
  std::size_t counts = 0;     // vorpa_phase_expected_* and vorpa_phase_processed_* samples
  // A number and not a flag, so that a phase with two states at 1 is told apart from a phase with
  // one.
  std::vector<int> statesIn;  // by phase: state samples at 1
  std::vector<bool> shown;    // by phase: has a vorpa_phase_active sample
  // Kept as the text of the sample. It stays empty if the sample never comes, and then can't equal
  // any number in the final comparison.
  std::string omitted;
};

// The phase whose identity the sample's phase label shows; the identity is
// its label exactly.
std::size_t phaseOf(const DescribedSnapshot& described, const Sample& sample) {
  // Every per-phase sample is tied to its phase through this lookup, so a label that matches no
  // identity ends the run.
  const std::string* phase = labelOf(sample, "phase");
  const std::string* parent = labelOf(sample, "parent");
  require(phase != nullptr && parent != nullptr, "a phase's sample has its phase and parent");
  for (std::size_t i = 0; i < described.phases.size(); ++i) {
    if (described.phases[i].identity != *phase) continue;
    require(*parent == described.phases[i].parentIdentity, "a sample's parent is its phase's");
    require(*phase == vorpa::snapshot::visibleUtf8(described.phases[i].description.name) ||
                phase->find('#') != std::string::npos,
            "an identity is the visible name, or it with a suffix");
    return i;
  }
  // This aborts, so the return after it only satisfies the compiler.
  require(false, "a sample's phase label is a phase's identity");
  return 0;
}

// Compares the whole name, so a unit with something added after it does not pass.
bool isCountFamily(const std::string& name, const std::string& prefix, const std::string& unit) {
  return name == prefix + unit;
}

// Checks one sample against the snapshot and adds it to the tallies. What is wrong in a sample
// shows here; a sample that is missing or repeated shows only when checkExposition() adds up the
// tallies. A family with no branch of its own still has its constant labels and its phase checked.
void checkSample(const WatchInput& input, const DescribedSnapshot& described, const Sample& sample,
                 SampleCounts& counts) {
  require(sample.labels.size() >= input.labels.size(), "every sample has the constant labels");
  // The constant labels must come first and in the input's order, as they are compared by index.
  for (std::size_t i = 0; i < input.labels.size(); ++i) {
    require(sample.labels[i].first == input.labels[i].first &&
                sample.labels[i].second == vorpa::snapshot::visibleUtf8(input.labels[i].second),
            "a constant label unescapes to its visible, repaired value");
  }
  const Snapshot& snapshot = described.snapshot;
  // This sample and the omitted count describe the whole registry and carry no phase label, so
  // both return before phaseOf(), which insists on one.
  if (sample.name == "vorpa_phases") {
    require(sample.value == std::to_string(snapshot.phases.size()), "vorpa_phases counts them");
    return;
  }
  if (sample.name == "vorpa_watch_phases_omitted") {
    counts.omitted = sample.value;
    return;
  }
  const std::size_t i = phaseOf(described, sample);
  const vorpa::snapshot::PhaseSnapshot& phase = snapshot.phases[i];
  const vorpa::snapshot::PhaseDescription& description = described.phases[i].description;
  const vorpa::snapshot::CountUnit& unit = description.unit;
  // rfind() with position 0 looks only at the start of the name, so this is a prefix test.
  if (sample.name.rfind("vorpa_phase_expected_", 0) == 0 ||
      sample.name.rfind("vorpa_phase_processed_", 0) == 0) {
    const bool expected = sample.name.rfind("vorpa_phase_expected_", 0) == 0;
    const int count = expected ? phase.total : phase.processed;
    require(
        isCountFamily(sample.name, expected ? "vorpa_phase_expected_" : "vorpa_phase_processed_",
                      unit.name) &&
            unit.shift >= 0 && unit.shift <= 63,
        "a count is in its phase's family, of a unit that is known");
    // A count of -1 means not set and must have no sample. Shifting multiplies by a power of two,
    // which a double holds exactly, so == is right: a count of 3 with shift 4 must read as 48.
    require(count != -1 && std::strtod(sample.value.c_str(), nullptr) ==
                               std::ldexp(static_cast<double>(count), unit.shift),
            "a count that was set, shifted");
    ++counts.counts;
  } else if (sample.name == "vorpa_phase_state") {
    // The label has the family's own name, as OpenMetrics lays down for state sets.
    const std::string* state = labelOf(sample, "vorpa_phase_state");
    require(state != nullptr && (sample.value == "0" || sample.value == "1"),
            "a state sample has its state and is 0 or 1");
    if (sample.value == "1") {
      require(*state == vorpa::snapshot::visibleUtf8(description.state),
              "the state at 1 is the phase's, as shown");
      ++counts.statesIn[i];
    }
  } else if (sample.name == "vorpa_phase_active") {
    require(sample.value == (phase.position == snapshot.activePosition ? "1" : "0"),
            "vorpa_phase_active is 1 for the active phase only");
    counts.shown[i] = true;
  } else if (sample.name == "vorpa_phase_text_info") {
    const std::string* value = labelOf(sample, "value");
    require(phase.position == snapshot.activePosition && value != nullptr &&
                *value == vorpa::snapshot::visibleUtf8(description.currentText),
            "the text sample is the active phase's visible, repaired current text");
    ++counts.texts;
  } else if (sample.name == "fuzz_value") {
    // Ties the sample to a phase that has doubles, but does not compare its value.
    require(!phase.doubles.empty(), "a field's sample is of a phase with the field");
  }
}

// Renders the exposition, reads it back line by line and then compares the tallies with the
// snapshot. The second half is needed because a renderer that left samples out would pass every
// check made per sample.
void checkExposition(const WatchInput& input, const DescribedSnapshot& described,
                     MetricsFormat format) {
  vorpa::watch::ExpositionOptions options;
  options.exposeCurrentText = true;
  // The cap runs from 0 to 7, and 0 is a real cap: no phase may then be shown.
  options.maxPhases = static_cast<int>(input.bytes.size() % 8);
  const std::string out = vorpa::watch::renderMetrics(described, input.labels, format, options);
  require(vorpa::snapshot::isValidUtf8(out), "the exposition is UTF-8");
  require(!out.empty() && out.back() == '\n', "the exposition ends its last line");
  for (const char c : out) {
    // The cast matters where char is signed: the bytes of a multi-byte character would be negative
    // there and look like controls.
    require(c == '\n' || static_cast<unsigned char>(c) >= 0x20, "no control but the line ends");
  }
  const Snapshot& snapshot = described.snapshot;
  SampleCounts counts;
  counts.statesIn.assign(snapshot.phases.size(), 0);
  counts.shown.assign(snapshot.phases.size(), false);
  bool ended = false;
  for (std::size_t at = 0; at < out.size();) {
    // Always finds a line end, because the text was checked above to finish with one.
    const std::size_t end = out.find('\n', at);
    const std::string_view line(out.data() + at, end - at);
    at = end + 1;
    // Asked before every line, so a second # EOF is refused as well.
    require(!ended, "nothing follows # EOF");
    if (line == "# EOF") {
      require(format == MetricsFormat::kOpenMetrics, "only OpenMetrics has # EOF");
      ended = true;
      continue;
    }
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0 ||
        line.rfind("# UNIT ", 0) == 0) {
      continue;
    }
    Sample sample;
    require(parseSample(line, sample), "every other line is a sample");
    checkSample(input, described, sample, counts);
  }
  require(ended == (format == MetricsFormat::kOpenMetrics), "OpenMetrics ends with # EOF");
  std::size_t shown = 0;
  std::size_t setCounts = 0;
  bool activeShown = false;
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    // A phase beyond the cap must be left out as a whole, not merely lack its active sample.
    if (!counts.shown[i]) {
      require(counts.statesIn[i] == 0, "a phase not shown has no state");
      continue;
    }
    ++shown;
    require(counts.statesIn[i] == 1, "a phase shown is in exactly one state");
    const vorpa::snapshot::CountUnit& unit = described.phases[i].description.unit;
    // The same test of a unit as in checkSample(), with the empty name ruled out too. Counts of an
    // unknown unit are not expected, so a sample for one would upset the total.
    const bool known = !unit.name.empty() && unit.shift >= 0 && unit.shift <= 63;
    if (known && snapshot.phases[i].total != -1) ++setCounts;
    if (known && snapshot.phases[i].processed != -1) ++setCounts;
    // With no active phase no position matches, since positions are indexes from 0, and so no text
    // sample is expected.
    activeShown = activeShown || snapshot.phases[i].position == snapshot.activePosition;
  }
  require(shown == std::min<std::size_t>(snapshot.phases.size(),
                                         static_cast<std::size_t>(options.maxPhases)),
          "as many phases are shown as the cap allows");
  // The sample is required even when nothing is left out, as "0". With 9 phases and 13 input bytes
  // the cap is 13 % 8 = 5, so it must read "4".
  require(counts.omitted == std::to_string(snapshot.phases.size() - shown),
          "vorpa_watch_phases_omitted counts the others");
  require(counts.texts == (activeShown ? 1u : 0u), "the active phase's text, if it is shown");
  require(counts.counts == setCounts,
          "every total and processed count that was set, of a known unit, has its sample");
}

// ---- The JSON ----------------------------------------------------------------

bool isNullFor(const nlohmann::json& value, int number) {
  // Unset numbers are -1 in the snapshot but null in the JSON, so a -1 written out as a number
  // fails.
  return number == -1 ? value.is_null() : value == number;
}

void checkJson(const WatchInput& input, const DescribedSnapshot& described) {
  const Snapshot& snapshot = described.snapshot;
  const std::string line = vorpa::watch::renderJson(described, input.labels, {});
  for (const char c : line) {
    // Holds whether char is signed or not: a byte from 0x80 up is either negative or above 0x7e.
    // It also rules out line breaks, so the document is a single line.
    require(c >= 0x20 && c < 0x7f, "the JSON is printable ASCII");
  }
  // Not const: a key that is missing reads as null instead of asserting.
  nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
  // The parser was told not to throw, so a syntax error arrives as a discarded value.
  require(!json.is_discarded(), "the JSON parses");
  require(isNullFor(json["active_position"], snapshot.activePosition), "active_position");
  // Values are only repaired here, not made visible as in the exposition, because JSON can escape
  // control characters.
  for (const auto& [name, value] : input.labels) {
    require(json["labels"][name] == vorpa::snapshot::validUtf8(value), "a label's repaired value");
  }
  require(json["phases"].size() == snapshot.phases.size(), "every phase is in the JSON");
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    const vorpa::snapshot::PhaseSnapshot& phase = snapshot.phases[i];
    nlohmann::json& object = json["phases"][i];
    require(object["position"] == phase.position, "position");
    require(isNullFor(object["parent_position"], phase.parentPosition), "parent_position");
    require(isNullFor(object["total"], phase.total), "total");
    require(isNullFor(object["processed"], phase.processed), "processed");
    require(object["identity"] == described.phases[i].identity, "identity");
    require(object["current_text"] ==
                vorpa::snapshot::validUtf8(described.phases[i].description.currentText),
            "current_text");
    nlohmann::json& texts = object["lists"]["texts"];
    // The count and the number of texts held are checked apart, since the count can be unset,
    // shown as null, while the list still has a size.
    require(isNullFor(texts["count"], phase.textCount), "the text count");
    require(texts["values"].size() == phase.texts.size(), "every text is in the JSON");
    bool exact = true;
    for (std::size_t k = 0; k < phase.texts.size(); ++k) {
      require(texts["values"][k] == vorpa::snapshot::validUtf8(phase.texts[k]), "a repaired text");
      exact = exact && vorpa::snapshot::isValidUtf8(phase.texts[k]);
    }
    // Has to come before the key is read with [], which would add it to the object and make
    // contains() true.
    require(texts.contains("values_base64") == !exact,
            "values_base64 comes exactly when a text is not UTF-8");
    // One text that is not UTF-8 is enough to bring in the base64 list, and that list then covers
    // all the texts, the valid ones included, at the same indexes.
    if (exact) continue;
    for (std::size_t k = 0; k < phase.texts.size(); ++k) {
      std::string decoded;
      require(
          vorpa::snapshot::decodeBase64(texts["values_base64"][k].get<std::string>(), decoded) &&
              decoded == phase.texts[k],
          "values_base64 holds each text exactly");
    }
  }
}

// What the server renders, a snapshot followed and described again as its
// bodies are written, is what the same snapshot tracked renders.
void checkFollowed(const WatchInput& input, const Snapshot& snapshot,
                   const vorpa::snapshot::Describer& describer,
                   const DescribedSnapshot& described) {
  // A tracker of its own, so that following starts as fresh as the tracking it is compared with.
  vorpa::snapshot::PhaseTracker following;
  const vorpa::snapshot::TrackedSnapshot followed = following.follow(snapshot, describer);
  // Compares the output byte for byte, so what checkJson() established for the tracked snapshot
  // holds for the followed one too.
  require(vorpa::watch::renderJson(followed, describer, input.labels, {}) ==
              vorpa::watch::renderJson(described, input.labels, {}),
          "a followed snapshot's JSON is the tracked one's");
  vorpa::watch::ExpositionOptions options;
  options.exposeCurrentText = true;
  // The same cap as in checkExposition(), so both look at the same selection of phases.
  options.maxPhases = static_cast<int>(input.bytes.size() % 8);
  for (const MetricsFormat format : {MetricsFormat::kPrometheusText, MetricsFormat::kOpenMetrics}) {
    require(
        vorpa::watch::renderMetricFamilies(followed, describer, input.labels, format, options) ==
            vorpa::watch::renderMetricFamilies(described, input.labels, format, options),
        "a followed snapshot's exposition is the tracked one's");
  }
}

}  // namespace

// Runs one input through every check and aborts at the first that fails. The text checks need only
// the bytes; the rest share one snapshot, described once, so that both exposition formats, the
// JSON and the followed rendering are all held to the same data.
void checkWatch(const std::uint8_t* data, std::size_t size) {
  WatchInput input(data, size);
  checkText(input.bytes);
  checkText(input.accept);
  checkBase64Texts(input.bytes);
  checkAccept(input.accept);
  // The raw bytes serve as a second header, so the negotiation also meets text that was never
  // meant as one.
  checkAccept(input.bytes);
  for (const auto& [name, value] : input.labels) checkText(value);

  const Snapshot snapshot = vorpa::snapshot::takeSnapshot(input.registry);
  // Comes before the renderings are checked, because they are compared with the snapshot's
  // positions and would otherwise rest on unproven ones.
  checkPositions(input, snapshot);
  for (const vorpa::snapshot::PhaseSnapshot& phase : snapshot.phases) {
    for (const std::string& text : phase.texts) checkText(text);
  }
  const vorpa::snapshot::Describer describer = fuzzDescriber(input);
  vorpa::snapshot::PhaseTracker tracker;
  const DescribedSnapshot described = tracker.track(snapshot, describer);
  checkExposition(input, described, MetricsFormat::kPrometheusText);
  checkExposition(input, described, MetricsFormat::kOpenMetrics);
  checkJson(input, described);
  checkFollowed(input, snapshot, describer, described);
}

}  // namespace vorpa_fuzz
