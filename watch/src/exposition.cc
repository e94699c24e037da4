// SPDX-License-Identifier: MIT
#include "vorpa/watch/exposition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isMetricName(std::string_view name) {
  return !name.empty() && isNameStart(name.front()) &&
         std::all_of(name.begin() + 1, name.end(), isNameChar);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Suffixes that OpenMetrics gives the samples of other types.
constexpr std::string_view kKeptSuffixes[] = {"total",   "count", "sum",    "bucket",
                                              "created", "info",  "gcount", "gsum"};

bool endsInKeptSuffix(std::string_view name) {
  return std::any_of(std::begin(kKeptSuffixes), std::end(kKeptSuffixes),
                     [name](std::string_view kept) {
                       return name == kept || endsWith(name, "_" + std::string(kept));
                     });
}

// A unit name as it may end a metric name.
bool isUnitName(std::string_view unit) {
  return !unit.empty() && !(unit.front() >= '0' && unit.front() <= '9') &&
         std::all_of(unit.begin(), unit.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
         });
}

// The units Prometheus names as base units; "files" counts, it measures
// nothing.
bool isBaseUnit(std::string_view unit) {
  constexpr std::string_view kBase[] = {"seconds", "bytes",   "meters", "grams",
                                        "joules",  "amperes", "volts",  "celsius"};
  return std::find(std::begin(kBase), std::end(kBase), unit) != std::end(kBase);
}

bool isExportedUnit(const snapshot::CountUnit& unit) {
  return isUnitName(unit.name) && !endsInKeptSuffix(unit.name) && unit.shift >= 0 &&
         unit.shift <= 63;
}

bool isExportedField(const snapshot::Field& field) {
  return isMetricName(field.metric) && !startsWith(field.metric, "vorpa_phase") &&
         !startsWith(field.metric, "vorpa_job_") && !startsWith(field.metric, "vorpa_watch_") &&
         !endsInKeptSuffix(field.metric) &&
         (field.unit.empty() ||
          (isUnitName(field.unit) && endsWith(field.metric, "_" + field.unit)));
}

constexpr MetricFamily kPhases = {"vorpa_phases", MetricType::kGauge,
                                  "Number of phases in the chain.", ""};
constexpr MetricFamily kOmitted = {
    "vorpa_watch_phases_omitted", MetricType::kGauge,
    "Phases of the chain that got no samples, beyond the most this exposition shows.", ""};
constexpr MetricFamily kState = {
    "vorpa_phase_state", MetricType::kStateset,
    "State of the phase: 1 for the state it is in, 0 for each other state of its host.", ""};
constexpr MetricFamily kActive = {"vorpa_phase_active", MetricType::kGauge,
                                  "1 for the active phase, else 0.", ""};
constexpr MetricFamily kStarted = {"vorpa_phase_started_timestamp_seconds", MetricType::kGauge,
                                   "When the phase started, as the watch first saw it running, so "
                                   "precise to its snapshot interval; absent while not seen.",
                                   "seconds"};
constexpr MetricFamily kFinished = {
    "vorpa_phase_finished_timestamp_seconds", MetricType::kGauge,
    "When the phase ended, as the watch first saw it ended, so precise "
    "to its snapshot interval; absent while not seen.",
    "seconds"};
constexpr MetricFamily kJobState = {
    "vorpa_job_state", MetricType::kStateset,
    "State of the job as its host declares it: 1 for the state it is in, 0 for the others.", ""};
constexpr MetricFamily kJobStarted = {"vorpa_job_started_timestamp_seconds", MetricType::kGauge,
                                      "When the job started, by the host's clock; absent while not "
                                      "known.",
                                      "seconds"};
constexpr MetricFamily kJobFinished = {
    "vorpa_job_finished_timestamp_seconds", MetricType::kGauge,
    "When the job ended, by the host's clock; absent while it runs.", "seconds"};
constexpr MetricFamily kText = {"vorpa_phase_text_info", MetricType::kInfo,
                                "1 for the active phase; \"value\" is what it works on now.", ""};

constexpr std::string_view kInfoSuffix = "_info";
constexpr std::string_view kTotalSuffix = "_total";

// visibleUtf8(text) with backslash, newline and, when quote, the double
// quote escaped: the text format escapes no double quote in HELP.
// scratch is reused, so that a text in a loop costs no allocation.
void appendEscaped(std::string& out, std::string& scratch, std::string_view text, bool quote) {
  scratch.clear();
  snapshot::appendVisibleUtf8(scratch, text);
  for (const char c : scratch) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

const char* typeName(MetricType type, MetricsFormat format) {
  switch (type) {
    case MetricType::kCounter:
      return "counter";
    case MetricType::kHistogram:
      return "histogram";
    case MetricType::kSummary:
      return "summary";
    case MetricType::kStateset:
      return format == MetricsFormat::kOpenMetrics ? "stateset" : "gauge";
    case MetricType::kInfo:
      return format == MetricsFormat::kOpenMetrics ? "info" : "gauge";
    case MetricType::kGauge:
      break;
  }
  return "gauge";
}

class Writer {
 public:
  Writer(std::string& out, MetricsFormat format) : out_(out), format_(format) {}

  void header(const MetricFamily& family) { appendFamilyHeader(out_, family, format_); }

  void number(double value) { appendNumber(out_, value); }

  // name="value", the value as visibleUtf8() shows it, quoted.
  void label(std::string_view name, std::string_view value) {
    out_ += name;
    out_ += "=\"";
    appendEscaped(out_, visible_, value, true);
    out_ += '"';
  }

 private:
  std::string& out_;
  MetricsFormat format_;
  std::string visible_;  // reused, so that each text costs no allocation
};

// The families of the host's fields, in the order their metrics first
// appear, each with its samples.
struct FieldFamily {
  std::string name;
  std::string help;
  std::string unit;
  std::vector<std::pair<std::size_t, double>> samples;  // (phase index, value)
};

class Exposition {
 public:
  Exposition(const snapshot::DescribedSnapshot& described, const Labels& labels,
             MetricsFormat format, const ExpositionOptions& options)
      : described_(described),
        phases_(described.snapshot.phases),
        format_(format),
        options_(options),
        writer_(out_, format) {
    Writer constantWriter(constant_, format);
    for (const auto& [name, value] : labels) {
      if (!constant_.empty()) constant_ += ',';
      constantWriter.label(name, value);
    }
  }

  std::string render() && {
    select();
    out_.reserve(estimatedSize());
    chainGauge(kPhases, static_cast<double>(phases_.size()));
    chainGauge(kOmitted, static_cast<double>(phases_.size() - shown_.size()));
    job();
    counts();
    states();
    gauges(kActive, [this](std::size_t i) -> std::optional<double> {
      return phases_[i].position == described_.snapshot.activePosition ? 1 : 0;
    });
    gauges(kStarted, [this](std::size_t i) { return described_.phases[i].startedAt; });
    gauges(kFinished, [this](std::size_t i) { return described_.phases[i].finishedAt; });
    fields();
    if (options_.exposeCurrentText) currentText();
    return std::move(out_);
  }

 private:
  // The phases that get samples, in chain order, and the labels of each.
  void select() {
    const std::size_t most = static_cast<std::size_t>(std::max(options_.maxPhases, 0));
    std::vector<bool> chosen(phases_.size(), false);
    std::size_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < phases_.size() && count < most; ++i) {
        if (chosen[i] || (pass == 0 && !isFirstToShow(i))) continue;
        chosen[i] = true;
        ++count;
      }
    }
    phaseLabels_.resize(phases_.size());
    for (std::size_t i = 0; i < phases_.size(); ++i) {
      if (!chosen[i]) continue;
      shown_.push_back(i);
      std::string& labels = phaseLabels_[i];
      Writer labelWriter(labels, format_);
      labels += constant_;
      if (!labels.empty()) labels += ',';
      labelWriter.label("phase", described_.phases[i].identity);
      labels += ',';
      labelWriter.label("parent", described_.phases[i].parentIdentity);
    }
  }

  bool isFirstToShow(std::size_t i) const {
    const snapshot::PhaseSnapshot& phase = phases_[i];
    return phase.parentPosition < 0 || phase.position == described_.snapshot.activePosition ||
           described_.phases[i].description.stage == snapshot::Stage::kRunning;
  }

  std::size_t estimatedSize() const {
    constexpr std::size_t kHeaders = 2048;
    constexpr std::size_t kSample = 64;
    const std::size_t states = described_.states.size();
    std::size_t size = kHeaders + 2 * (kSample + constant_.size());
    for (const std::size_t i : shown_) {
      const std::size_t samples = 6 + states + described_.phases[i].description.fields.size();
      size += samples * (kSample + phaseLabels_[i].size());
    }
    return size;
  }

  // A sample with the constant labels only.
  void chainGauge(const MetricFamily& family, double value) {
    writer_.header(family);
    chainSample(family, value);
  }

  void chainSample(const MetricFamily& family, double value) {
    out_ += family.name;
    if (!constant_.empty()) {
      out_ += '{';
      out_ += constant_;
      out_ += '}';
    }
    out_ += ' ';
    writer_.number(value);
    out_ += '\n';
  }

  // The sample's name and labels up to the phase's own, the brace open.
  void openSample(std::string_view name, std::size_t i) {
    out_ += name;
    out_ += '{';
    out_ += phaseLabels_[i];
  }

  void closeSample(double value) {
    out_ += "} ";
    writer_.number(value);
    out_ += '\n';
  }

  // A sample of value(i) for each phase shown, none where it has no value.
  template <class Value>
  void gauges(const MetricFamily& family, Value value) {
    writer_.header(family);
    for (const std::size_t i : shown_) {
      const std::optional<double> got = value(i);
      if (!got) continue;
      openSample(family.name, i);
      closeSample(*got);
    }
  }

  // The count families, two per unit in the order units first appear.
  void counts() {
    std::vector<std::string_view> units;
    for (const std::size_t i : shown_) {
      const snapshot::CountUnit& unit = described_.phases[i].description.unit;
      if (!isExportedUnit(unit)) continue;
      if (std::find(units.begin(), units.end(), unit.name) == units.end()) {
        units.push_back(unit.name);
      }
    }
    countFamilies(units, "vorpa_phase_expected_",
                  "Total the phase expects to process, in the unit its name ends in; absent while "
                  "never set.",
                  &snapshot::PhaseSnapshot::total);
    countFamilies(units, "vorpa_phase_processed_",
                  "What the phase has processed, in the unit its name ends in; absent while never "
                  "set.",
                  &snapshot::PhaseSnapshot::processed);
  }

  void countFamilies(const std::vector<std::string_view>& units, std::string_view prefix,
                     std::string_view help, int snapshot::PhaseSnapshot::*count) {
    for (const std::string_view unit : units) {
      const std::string name = std::string(prefix) + std::string(unit);
      const std::string_view shownUnit = isBaseUnit(unit) ? unit : std::string_view();
      writer_.header({name, MetricType::kGauge, help, shownUnit});
      for (const std::size_t i : shown_) {
        const snapshot::CountUnit& own = described_.phases[i].description.unit;
        const int value = phases_[i].*count;
        if (value == -1 || own.name != unit || !isExportedUnit(own)) continue;
        openSample(name, i);
        // A count of KiB << 10 passes INT_MAX: as a double it stays exact.
        closeSample(std::ldexp(static_cast<double>(value), own.shift));
      }
    }
  }

  // Names are compared as they are shown, so that no two samples of a
  // phase carry the same label.
  void states() {
    writer_.header(kState);
    std::vector<std::string> names;
    for (const snapshot::StateName& state : described_.states)
      names.push_back(snapshot::visibleUtf8(state.name));
    for (const std::size_t i : shown_) {
      const std::string own = snapshot::visibleUtf8(described_.phases[i].description.state);
      bool listed = false;
      for (const std::string& name : names) {
        listed = listed || name == own;
        stateSample(kState, phaseLabels_[i], name, name == own);
      }
      // A state its host did not list is still the truth.
      if (!listed) stateSample(kState, phaseLabels_[i], own, true);
    }
  }

  // One sample of a stateset: labels (may be empty), then the state under
  // the family's own name, as OpenMetrics asks.
  void stateSample(const MetricFamily& family, std::string_view labels, std::string_view state,
                   bool in) {
    out_ += family.name;
    out_ += '{';
    out_ += labels;
    if (!labels.empty()) out_ += ',';
    writer_.label(family.name, state);
    closeSample(in ? 1 : 0);
  }

  // Nothing for a source that knows no job.  The reason is no label: any
  // text of the host's would make a series of its own.
  void job() {
    const snapshot::JobReport& job = described_.snapshot.job;
    if (job.outcome == snapshot::Outcome::kUnknown) return;
    writer_.header(kJobState);
    for (const snapshot::Outcome state :
         {snapshot::Outcome::kRunning, snapshot::Outcome::kSucceeded, snapshot::Outcome::kFailed,
          snapshot::Outcome::kAborted}) {
      stateSample(kJobState, constant_, snapshot::outcomeName(state), state == job.outcome);
    }
    timeOfJob(kJobStarted, job.startedAt);
    timeOfJob(kJobFinished, job.finishedAt);
  }

  // A time that is not finite is as good as none.
  void timeOfJob(const MetricFamily& family, const std::optional<double>& at) {
    writer_.header(family);
    if (at && std::isfinite(*at)) chainSample(family, *at);
  }

  void fields() {
    std::vector<FieldFamily> families;
    std::unordered_map<std::string_view, std::size_t> byName;
    for (const std::size_t i : shown_) {
      std::vector<std::string_view> own;
      for (const snapshot::Field& field : described_.phases[i].description.fields) {
        if (!isExportedField(field)) continue;
        if (std::find(own.begin(), own.end(), field.metric) != own.end()) continue;
        own.push_back(field.metric);
        auto [found, added] = byName.emplace(field.metric, families.size());
        if (added) families.push_back({field.metric, field.help, field.unit, {}});
        FieldFamily& family = families[found->second];
        // One family has one unit: a field that says another is left out.
        if (family.unit == field.unit) family.samples.emplace_back(i, field.value);
      }
    }
    for (const FieldFamily& family : families) {
      writer_.header({family.name, MetricType::kGauge, family.help, family.unit});
      for (const auto& [i, value] : family.samples) {
        openSample(family.name, i);
        closeSample(value);
      }
    }
  }

  void currentText() {
    writer_.header(kText);
    for (const std::size_t i : shown_) {
      if (phases_[i].position != described_.snapshot.activePosition) continue;
      openSample(kText.name, i);
      out_ += ',';
      writer_.label("value", described_.phases[i].description.currentText);
      closeSample(1);
    }
  }

  const snapshot::DescribedSnapshot& described_;
  const std::vector<snapshot::PhaseSnapshot>& phases_;
  MetricsFormat format_;
  const ExpositionOptions& options_;
  std::string out_;
  std::string constant_;
  Writer writer_;
  std::vector<std::size_t> shown_;        // indexes of the phases shown, in chain order
  std::vector<std::string> phaseLabels_;  // constant, phase and parent, by index
};

}  // namespace

void appendFamilyHeader(std::string& out, const MetricFamily& family, MetricsFormat format) {
  const bool openMetrics = format == MetricsFormat::kOpenMetrics;
  std::string_view name = family.name;
  if (openMetrics && family.type == MetricType::kInfo && endsWith(name, kInfoSuffix)) {
    name.remove_suffix(kInfoSuffix.size());
  }
  if (openMetrics && family.type == MetricType::kCounter && endsWith(name, kTotalSuffix)) {
    name.remove_suffix(kTotalSuffix.size());
  }
  std::string scratch;
  out += "# HELP ";
  out += name;
  out += ' ';
  appendEscaped(out, scratch, family.help, openMetrics);
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += typeName(family.type, format);
  out += '\n';
  if (openMetrics && !family.unit.empty()) {
    out += "# UNIT ";
    out += name;
    out += ' ';
    out += family.unit;
    out += '\n';
  }
}

void appendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    char digits[32];
    // Doubles hold every integer up to 2^53 exactly.
    constexpr double kExactIntegers = 9007199254740992.0;
    const auto result =
        std::trunc(value) == value && std::fabs(value) <= kExactIntegers
            ? std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value))
            : std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
  }
}

const char* contentType(MetricsFormat format) {
  return format == MetricsFormat::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string renderMetricFamilies(const snapshot::DescribedSnapshot& described, const Labels& labels,
                                 MetricsFormat format, const ExpositionOptions& options) {
  return Exposition(described, labels, format, options).render();
}

std::string renderMetrics(const snapshot::DescribedSnapshot& described, const Labels& labels,
                          MetricsFormat format, const ExpositionOptions& options) {
  std::string out = renderMetricFamilies(described, labels, format, options);
  if (format == MetricsFormat::kOpenMetrics) out += kOpenMetricsEnd;
  return out;
}

}  // namespace watch
}  // namespace vorpa
