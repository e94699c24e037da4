// SPDX-License-Identifier: MIT
#include "watch_checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"
#include "vorpa/watch/snapshot.h"
#include "vorpa/watch/text_bytes.h"
#include "watch_input.h"

namespace vorpa_fuzz {
namespace {

using vorpa::watch::MetricsFormat;
using vorpa::watch::Snapshot;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "vorpa watch fuzz: %s\n", what);
  std::abort();
}

void checkText(std::string_view text) {
  const std::string valid = vorpa::watch::validUtf8(text);
  require(vorpa::watch::isValidUtf8(valid), "validUtf8() gives valid UTF-8");
  require(vorpa::watch::validUtf8(valid) == valid, "validUtf8() of its own result changes nothing");
  require(vorpa::watch::isValidUtf8(text) == (valid == text),
          "validUtf8() changes exactly the texts isValidUtf8() refuses");
  const std::string encoded = vorpa::watch::base64(text);
  std::string decoded;
  require(vorpa::watch::decodeBase64(encoded, decoded) && decoded == text,
          "decodeBase64() gives back the bytes of base64()");
}

// decodeBase64() accepts only what base64() gives.
void checkStrictDecode(const std::string& candidate) {
  std::string decoded;
  if (vorpa::watch::decodeBase64(candidate, decoded)) {
    require(vorpa::watch::base64(decoded) == candidate,
            "decodeBase64() accepts only texts that base64() gives");
  }
}

void checkBase64Texts(const std::string& bytes) {
  checkStrictDecode(bytes);
  // A valid encoding with one character changed, mostly near the padding
  // and the bits after the last byte.
  std::string tampered = vorpa::watch::base64(bytes);
  if (tampered.empty()) return;
  const unsigned mark = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
  const std::size_t at = tampered.size() - 1 - mark % std::min<std::size_t>(tampered.size(), 3);
  static constexpr char kChoices[] = "AQgw+/=9Zz";
  tampered[at] = kChoices[mark / 3 % (sizeof kChoices - 1)];
  checkStrictDecode(tampered);
}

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
  require(snapshot.phases.size() == input.chain.size(), "the snapshot has every chain phase");
  for (std::size_t i = 0; i < input.chain.size(); ++i) {
    const vorpa::watch::PhaseSnapshot& phase = snapshot.phases[i];
    require(phase.position == static_cast<int>(i), "a phase's position is its index");
    require(phase.parentPosition == input.positionOf(input.parents[i]),
            "the parent position is the linear search's");
  }
  require(snapshot.activePosition == input.positionOf(input.active),
          "the active position is the linear search's");
}

// ---- The exposition, line by line ------------------------------------------

struct Sample {
  std::string name;
  std::vector<std::pair<std::string, std::string>> labels;  // values unescaped
  std::string value;
};

// Reads a quoted label value from line[at], the opening quote passed, up
// to its closing quote, undoing the three escapes; at ends past the closing
// quote.  False for any other escape or no closing quote.
bool parseLabelValue(std::string_view line, std::size_t& at, std::string& value) {
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\') {
      value += line[at];
      continue;
    }
    if (++at == line.size()) return false;
    const char escaped = line[at];
    if (escaped != 'n' && escaped != '\\' && escaped != '"') return false;
    value += escaped == 'n' ? '\n' : escaped;
  }
  if (at == line.size()) return false;
  ++at;
  return true;
}

// Reads `name{label="value",...} value` or `name value`; false for any
// other shape, an escape the format does not have included.
bool parseSample(std::string_view line, Sample& sample) {
  const std::size_t nameEnd = line.find_first_of("{ ");
  if (nameEnd == 0 || nameEnd == std::string_view::npos) return false;
  sample.name = line.substr(0, nameEnd);
  std::size_t at = nameEnd;
  if (line[at] == '{') {
    ++at;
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
    if (at == line.size()) return false;
    ++at;  // the closing brace
  }
  if (at >= line.size() || line[at] != ' ') return false;
  sample.value = line.substr(at + 1);
  return !sample.value.empty() && sample.value.find(' ') == std::string::npos;
}

// The label's value, after the constant labels; null when it is missing.
const std::string* labelOf(const Sample& sample, std::string_view name) {
  for (const auto& [label, value] : sample.labels) {
    if (label == name) return &value;
  }
  return nullptr;
}

// What the samples of an exposition were found to hold, to compare with
// what the snapshot says they should.
struct SampleCounts {
  std::size_t texts = 0;
  std::size_t totals = 0;     // vorpa_phase_expected samples
  std::size_t processed = 0;  // vorpa_phase_processed samples
};

void checkSample(const WatchInput& input, const Snapshot& snapshot, const Sample& sample,
                 SampleCounts& counts) {
  require(sample.labels.size() >= input.labels.size(), "every sample has the constant labels");
  for (std::size_t i = 0; i < input.labels.size(); ++i) {
    require(sample.labels[i].first == input.labels[i].first &&
                sample.labels[i].second == vorpa::watch::validUtf8(input.labels[i].second),
            "a constant label unescapes to its repaired value");
  }
  if (sample.name == "vorpa_phases") {
    require(sample.value == std::to_string(snapshot.phases.size()), "vorpa_phases counts them");
    return;
  }
  const std::string* position = labelOf(sample, "position");
  require(position != nullptr, "a phase's sample has its position");
  const int at = std::atoi(position->c_str());
  require(at >= 0 && static_cast<std::size_t>(at) < snapshot.phases.size() &&
              *position == std::to_string(at),
          "a sample's position is a phase's");
  const vorpa::watch::PhaseSnapshot& phase = snapshot.phases[static_cast<std::size_t>(at)];
  const std::string* id = labelOf(sample, "id");
  const std::string* parent = labelOf(sample, "parent");
  require(id != nullptr && *id == std::to_string(phase.id), "a sample's id is its phase's");
  require(parent != nullptr &&
              *parent == (phase.parentPosition < 0 ? "" : std::to_string(phase.parentPosition)),
          "a sample's parent is its phase's");
  if (sample.name == "vorpa_phase_expected") {
    require(phase.total != -1 && sample.value == std::to_string(phase.total),
            "vorpa_phase_expected is a total that was set");
    ++counts.totals;
  } else if (sample.name == "vorpa_phase_processed") {
    require(phase.processed != -1 && sample.value == std::to_string(phase.processed),
            "vorpa_phase_processed is a count that was set");
    ++counts.processed;
  } else if (sample.name == "vorpa_phase_active") {
    require(sample.value == (phase.position == snapshot.activePosition ? "1" : "0"),
            "vorpa_phase_active is 1 for the active phase only");
  } else if (sample.name == "vorpa_phase_text_info") {
    const std::string* index = labelOf(sample, "index");
    const std::string* value = labelOf(sample, "value");
    require(index != nullptr && value != nullptr, "a text sample has its index and value");
    const std::size_t k = static_cast<std::size_t>(std::atoi(index->c_str()));
    require(k < phase.texts.size() && *value == vorpa::watch::validUtf8(phase.texts[k]),
            "a text's label value unescapes to the repaired text");
    ++counts.texts;
  }
}

void checkExposition(const WatchInput& input, const Snapshot& snapshot, MetricsFormat format) {
  const std::string out = vorpa::watch::renderMetrics(snapshot, input.labels, format);
  require(vorpa::watch::isValidUtf8(out), "the exposition is UTF-8");
  require(!out.empty() && out.back() == '\n', "the exposition ends its last line");
  SampleCounts counts;
  std::size_t expectedTexts = 0;
  std::size_t setTotals = 0;
  std::size_t setProcessed = 0;
  for (const vorpa::watch::PhaseSnapshot& phase : snapshot.phases) {
    expectedTexts += phase.texts.size();
    if (phase.total != -1) ++setTotals;
    if (phase.processed != -1) ++setProcessed;
  }
  bool ended = false;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string_view line(out.data() + at, end - at);
    at = end + 1;
    require(!ended, "nothing follows # EOF");
    if (line == "# EOF") {
      require(format == MetricsFormat::kOpenMetrics, "only OpenMetrics has # EOF");
      ended = true;
      continue;
    }
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
    Sample sample;
    require(parseSample(line, sample), "every other line is a sample");
    checkSample(input, snapshot, sample, counts);
  }
  require(ended == (format == MetricsFormat::kOpenMetrics), "OpenMetrics ends with # EOF");
  require(counts.texts == expectedTexts, "every text has its sample");
  require(counts.totals == setTotals && counts.processed == setProcessed,
          "every total and processed count that was set has its sample");
}

// ---- The JSON ----------------------------------------------------------------

bool isNullFor(const nlohmann::json& value, int number) {
  return number == -1 ? value.is_null() : value == number;
}

void checkJson(const WatchInput& input, const Snapshot& snapshot) {
  const std::string line = vorpa::watch::renderJson(snapshot, input.labels, {});
  for (const char c : line) {
    require(c >= 0x20 && c < 0x7f, "the JSON is printable ASCII");
  }
  // Not const: a key that is missing reads as null instead of asserting.
  nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
  require(!json.is_discarded(), "the JSON parses");
  require(isNullFor(json["active_position"], snapshot.activePosition), "active_position");
  for (const auto& [name, value] : input.labels) {
    require(json["labels"][name] == vorpa::watch::validUtf8(value), "a label's repaired value");
  }
  require(json["phases"].size() == snapshot.phases.size(), "every phase is in the JSON");
  for (std::size_t i = 0; i < snapshot.phases.size(); ++i) {
    const vorpa::watch::PhaseSnapshot& phase = snapshot.phases[i];
    nlohmann::json& object = json["phases"][i];
    require(object["position"] == phase.position, "position");
    require(isNullFor(object["parent_position"], phase.parentPosition), "parent_position");
    require(isNullFor(object["total"], phase.total), "total");
    require(isNullFor(object["processed"], phase.processed), "processed");
    nlohmann::json& texts = object["lists"]["texts"];
    require(isNullFor(texts["count"], phase.textCount), "the text count");
    require(texts["values"].size() == phase.texts.size(), "every text is in the JSON");
    bool exact = true;
    for (std::size_t k = 0; k < phase.texts.size(); ++k) {
      require(texts["values"][k] == vorpa::watch::validUtf8(phase.texts[k]), "a repaired text");
      exact = exact && vorpa::watch::isValidUtf8(phase.texts[k]);
    }
    require(texts.contains("values_base64") == !exact,
            "values_base64 comes exactly when a text is not UTF-8");
    if (exact) continue;
    for (std::size_t k = 0; k < phase.texts.size(); ++k) {
      std::string decoded;
      require(vorpa::watch::decodeBase64(texts["values_base64"][k].get<std::string>(), decoded) &&
                  decoded == phase.texts[k],
              "values_base64 holds each text exactly");
    }
  }
}

}  // namespace

void checkWatch(const std::uint8_t* data, std::size_t size) {
  WatchInput input(data, size);
  checkText(input.bytes);
  checkText(input.accept);
  checkBase64Texts(input.bytes);
  checkAccept(input.accept);
  checkAccept(input.bytes);
  for (const auto& [name, value] : input.labels) checkText(value);

  const Snapshot snapshot = vorpa::watch::takeSnapshot(input.registry);
  checkPositions(input, snapshot);
  for (const vorpa::watch::PhaseSnapshot& phase : snapshot.phases) {
    for (const std::string& text : phase.texts) checkText(text);
  }
  checkExposition(input, snapshot, MetricsFormat::kPrometheusText);
  checkExposition(input, snapshot, MetricsFormat::kOpenMetrics);
  checkJson(input, snapshot);
}

}  // namespace vorpa_fuzz
