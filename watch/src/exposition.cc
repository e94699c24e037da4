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

// Renders a snapshot of a chain of phases as metrics text, in the Prometheus text format or in
// OpenMetrics. The renderMetricFamilies() overloads first pick the phases to show, then hand their
// descriptions to an Exposition, which builds the label text of each phase once and appends family
// after family to one string. Units and fields that come from the host are filtered by name first,
// so that they cannot clash with the families defined here or with reserved suffixes. Indexes
// called k count the phases shown, while indexes called i count the whole chain.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Narrower than the Prometheus rule for metric names, which also allows a colon.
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

// The bare word counts too, because a unit is checked before it is joined to a name: unit "total"
// would make a name ending in "_total". "subtotal" passes, as no underscore stands before the
// suffix.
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

// A unit refused here costs its phase only the two count samples; the phase's other samples are
// still written. The suffix check keeps a unit such as "sum" from making a gauge look like part of
// a histogram or summary.
bool isExportedUnit(const snapshot::CountUnit& unit) {
  return isUnitName(unit.name) && !endsInKeptSuffix(unit.name) && unit.shift >= 0 &&
         unit.shift <= 63;
}

// The refused prefixes belong to the families written here, so a host's field can never open one
// of them a second time. "vorpa_phase" has no closing underscore and so covers "vorpa_phases" as
// well. A unit must end the name: "copy_seconds" may have the unit "seconds", "copy_time" may not.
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
  // Escaping runs over the converted text, not the input, so whatever the conversion put there is
  // escaped as well.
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

// The text format knows neither stateset nor info. Gauge stands in for both, as their samples are
// plain 0 or 1 values.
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
  // Keeps a reference to out, which must outlive the writer. Each call appends at the end of the
  // string, so calls must come in the order of the finished text.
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
  std::vector<std::pair<std::size_t, double>> samples;  // (index in the shown, value)
};

// The positions of the phases that get samples, in chain order: at most
// maxPhases, the top-level ones, the running ones and the active one
// first, then the others, each group in chain order.  stageOf(i) is phase
// i's stage.
template <class StageOf>
std::vector<std::size_t> shownPositions(const snapshot::Snapshot& snapshot, int maxPhases,
                                        const StageOf& stageOf) {
  const std::vector<snapshot::PhaseSnapshot>& phases = snapshot.phases;
  const auto firstToShow = [&](std::size_t i) {
    // activePosition is compared with the phase's own position, while stageOf takes the index in
    // the vector.
    return phases[i].parentPosition < 0 || phases[i].position == snapshot.activePosition ||
           stageOf(i) == snapshot::Stage::kRunning;
  };
  // A negative limit becomes 0; cast directly, it would turn into a huge one.
  const std::size_t most = static_cast<std::size_t>(std::max(maxPhases, 0));
  std::vector<bool> chosen(phases.size(), false);
  std::size_t count = 0;
  // The first pass takes only the preferred phases, the second fills the room left. Of phases 0 to
  // 4, with 0 and 3 top-level, 4 active and a limit of 4, the first pass takes 0, 3 and 4 and the
  // second takes 1.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < phases.size() && count < most; ++i) {
      if (chosen[i] || (pass == 0 && !firstToShow(i))) continue;
      chosen[i] = true;
      ++count;
    }
  }
  std::vector<std::size_t> shown;
  shown.reserve(count);
  // Reading the marks by index restores chain order, whichever pass made the choice: the example
  // above gives 0, 1, 3, 4.
  for (std::size_t i = 0; i < phases.size(); ++i) {
    if (chosen[i]) shown.push_back(i);
  }
  return shown;
}

// One exposition of the phases shown (shownPositions()) of a snapshot:
// described[k] describes snapshot.phases[shown[k]], and is all it reads of
// the phases' descriptions.
class Exposition {
 public:
  // Everything but the format and the labels is held by reference, so the snapshot, states, shown
  // and described must live until render() returns. The labels are turned into text here and not
  // needed afterwards.
  Exposition(const snapshot::Snapshot& snapshot, const std::vector<snapshot::StateName>& states,
             const std::vector<std::size_t>& shown,
             const std::vector<const snapshot::DescribedPhase*>& described, const Labels& labels,
             MetricsFormat format)
      : snapshot_(snapshot),
        phases_(snapshot.phases),
        states_(states),
        shown_(shown),
        described_(described),
        format_(format),
        writer_(out_, format) {
    // A writer of its own, since writer_ appends to out_. The result has no braces, so that it can
    // stand alone or in front of a phase's labels.
    Writer constantWriter(constant_, format);
    for (const auto& [name, value] : labels) {
      if (!constant_.empty()) constant_ += ',';
      constantWriter.label(name, value);
    }
  }

  // Callable on an rvalue only, because it moves out_ away: one object renders once.
  std::string render(bool exposeCurrentText) && {
    // Must come first: the size estimate and the samples of each phase read phaseLabels_.
    labelPhases();
    out_.reserve(estimatedSize());
    // Each family is written whole, header and then samples, before the next begins, because both
    // formats want the lines of one family in a single group.
    chainGauge(kPhases, static_cast<double>(phases_.size()));
    // With 500 phases in the chain and 200 shown, this is 300. It is written even when 0, so that
    // the series is there before anything is left out.
    chainGauge(kOmitted, static_cast<double>(phases_.size() - shown_.size()));
    job();
    counts();
    states();
    // Returns a value for each phase, so inactive ones get an explicit 0 instead of no sample.
    gauges(kActive, [this](std::size_t k) -> std::optional<double> {
      return phase(k).position == snapshot_.activePosition ? 1 : 0;
    });
    gauges(kStarted, [this](std::size_t k) { return described_[k]->startedAt; });
    gauges(kFinished, [this](std::size_t k) { return described_[k]->finishedAt; });
    fields();
    if (exposeCurrentText) currentText();
    return std::move(out_);
  }

 private:
  const snapshot::PhaseSnapshot& phase(std::size_t k) const { return phases_[shown_[k]]; }
  const snapshot::PhaseDescription& description(std::size_t k) const {
    return described_[k]->description;
  }

  // The labels of each phase shown.
  void labelPhases() {
    // Built once per phase, since the same text opens many samples. With a constant label
    // env="prod", a phase "b" under "a" gets env="prod",phase="b",parent="a".
    phaseLabels_.resize(shown_.size());
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      std::string& labels = phaseLabels_[k];
      Writer labelWriter(labels, format_);
      labels += constant_;
      if (!labels.empty()) labels += ',';
      labelWriter.label("phase", described_[k]->identity);
      labels += ',';
      labelWriter.label("parent", described_[k]->parentIdentity);
    }
  }

  // Only a hint for reserve(): a low guess costs a reallocation, never output. With 4 states and 3
  // fields a phase counts as 13 samples; with 50 bytes of labels that is 13 * (64 + 50) = 1482
  // bytes.
  std::size_t estimatedSize() const {
    constexpr std::size_t kHeaders = 2048;
    constexpr std::size_t kSample = 64;
    const std::size_t states = states_.size();
    std::size_t size = kHeaders + 2 * (kSample + constant_.size());
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      const std::size_t samples = 6 + states + description(k).fields.size();
      size += samples * (kSample + phaseLabels_[k].size());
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
    // Without constant labels the braces are left out altogether, and the name is followed
    // directly by the value.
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
  void openSample(std::string_view name, std::size_t k) {
    // The phase's labels always hold at least phase and parent, so a caller may go on with a
    // comma. closeSample() must follow to shut the brace and end the line.
    out_ += name;
    out_ += '{';
    out_ += phaseLabels_[k];
  }

  void closeSample(double value) {
    out_ += "} ";
    writer_.number(value);
    out_ += '\n';
  }

  // A sample of value(k) for each phase shown, none where it has no value.
  template <class Value>
  void gauges(const MetricFamily& family, Value value) {
    // The header is written even if no phase has a value, so the family stays declared.
    writer_.header(family);
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      const std::optional<double> got = value(k);
      if (!got) continue;
      openSample(family.name, k);
      closeSample(*got);
    }
  }

  // The count families, two per unit in the order units first appear.
  void counts() {
    // Views into the descriptions, which outlive this call. Only units of phases shown are
    // gathered, so a unit used solely by omitted phases gets no family.
    std::vector<std::string_view> units;
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      const snapshot::CountUnit& unit = description(k).unit;
      if (!isExportedUnit(unit)) continue;
      if (std::find(units.begin(), units.end(), unit.name) == units.end()) {
        units.push_back(unit.name);
      }
    }
    // The pointer to member lets one loop serve both counts. The families for expected come out
    // for all units before those for processed.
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
      // The name carries the unit in any case, but only a base unit is declared as such: "bytes"
      // is passed on to the header, "files" gives an empty unit and so no UNIT line.
      const std::string_view shownUnit = isBaseUnit(unit) ? unit : std::string_view();
      writer_.header({name, MetricType::kGauge, help, shownUnit});
      for (std::size_t k = 0; k < shown_.size(); ++k) {
        const snapshot::CountUnit& own = description(k).unit;
        // In the unit's scaled form: 3000000 with a shift of 10 is written as 3072000000.
        const int value = phase(k).*count;
        // -1 marks a count never set, while 0 is a real value and is written. The unit is checked
        // again because two phases may share a unit name while only one has a shift in range.
        if (value == -1 || own.name != unit || !isExportedUnit(own)) continue;
        openSample(name, k);
        // A count of KiB << 10 passes INT_MAX: as a double it stays exact.
        closeSample(std::ldexp(static_cast<double>(value), own.shift));
      }
    }
  }

  // Names are compared as they are shown, so that no two samples of a
  // phase carry the same label.
  void states() {
    writer_.header(kState);
    // Converted once before the loop, as the same names are needed for each phase.
    std::vector<std::string> names;
    for (const snapshot::StateName& state : states_)
      names.push_back(snapshot::visibleUtf8(state.name));
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      const std::string own = snapshot::visibleUtf8(description(k).state);
      bool listed = false;
      // Each listed state gets a sample. With queued, running and done listed, a running phase
      // gives 0, 1, 0; a phase in the unlisted state "paused" gives 0, 0, 0 and then a fourth
      // sample of 1.
      for (const std::string& name : names) {
        listed = listed || name == own;
        stateSample(kState, phaseLabels_[k], name, name == own);
      }
      // A state its host did not list is still the truth.
      if (!listed) stateSample(kState, phaseLabels_[k], own, true);
    }
  }

  // One sample of a stateset: labels (may be empty), then the state under
  // the family's own name, as OpenMetrics asks.
  void stateSample(const MetricFamily& family, std::string_view labels, std::string_view state,
                   bool in) {
    // Does not use openSample(), which needs the index of a phase: the job's samples have only the
    // constant labels, and those may be empty, in which case no comma may come first.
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
    const snapshot::JobReport& job = snapshot_.job;
    // Returns before any header, so all three job families are absent, unlike a job whose times
    // alone are missing: there the headers of the times remain.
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
    // Samples are gathered over all phases before anything is written, because one metric may
    // occur in several phases and its samples must stand together under one header.
    std::vector<FieldFamily> families;
    // The keys view the names inside the descriptions, not those in families, whose strings move
    // when the vector grows. The values are indexes for the same reason.
    std::unordered_map<std::string_view, std::size_t> byName;
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      std::vector<std::string_view> own;
      for (const snapshot::Field& field : description(k).fields) {
        if (!isExportedField(field)) continue;
        // The first field of a name wins within a phase; a second would repeat the same series.
        // The name is noted before the units are compared, so a field dropped for its unit still
        // blocks later ones of that name.
        if (std::find(own.begin(), own.end(), field.metric) != own.end()) continue;
        own.push_back(field.metric);
        auto [found, added] = byName.emplace(field.metric, families.size());
        // The first phase to use a metric settles the family's help and unit. If it says "bytes"
        // for "read_bytes" and a later phase gives no unit, the later sample is dropped.
        if (added) families.push_back({field.metric, field.help, field.unit, {}});
        // Valid only until the next push_back(), so it is fetched anew for each field.
        FieldFamily& family = families[found->second];
        // One family has one unit: a field that says another is left out.
        if (family.unit == field.unit) family.samples.emplace_back(k, field.value);
      }
    }
    for (const FieldFamily& family : families) {
      writer_.header({family.name, MetricType::kGauge, family.help, family.unit});
      for (const auto& [k, value] : family.samples) {
        openSample(family.name, k);
        closeSample(value);
      }
    }
  }

  void currentText() {
    writer_.header(kText);
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      // Only the active phase gets a sample, which keeps this to one changing label value at a
      // time. With no active phase among those shown, the header stands alone.
      if (phase(k).position != snapshot_.activePosition) continue;
      // The sample keeps the full name with "_info", even where the OpenMetrics header drops that
      // suffix.
      openSample(kText.name, k);
      out_ += ',';
      writer_.label("value", description(k).currentText);
      closeSample(1);
    }
  }

  const snapshot::Snapshot& snapshot_;
  const std::vector<snapshot::PhaseSnapshot>& phases_;
  const std::vector<snapshot::StateName>& states_;
  const std::vector<std::size_t>& shown_;                          // positions, in chain order
  const std::vector<const snapshot::DescribedPhase*>& described_;  // by index in shown_
  MetricsFormat format_;
  std::string out_;
  // The caller's labels as name="value" pairs joined by commas, without braces; empty when there
  // are none.
  std::string constant_;
  // Bound to out_, so what it writes and what is appended to out_ directly land in the same text.
  Writer writer_;
  std::vector<std::string> phaseLabels_;  // constant, phase and parent, by index in shown_
};

}  // namespace

void appendFamilyHeader(std::string& out, const MetricFamily& family, MetricsFormat format) {
  const bool openMetrics = format == MetricsFormat::kOpenMetrics;
  std::string_view name = family.name;
  // OpenMetrics declares a family without the suffix its samples carry: samples of
  // vorpa_phase_text_info stand under "# TYPE vorpa_phase_text info". The same holds for counters
  // and "_total" below. The text format declares the full name.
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
  // The last argument is the quote flag: OpenMetrics escapes double quotes in HELP too.
  appendEscaped(out, scratch, family.help, openMetrics);
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += typeName(family.type, format);
  out += '\n';
  // UNIT exists in OpenMetrics only.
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
    // Ample for both branches: the shortest form of a double takes at most 24 characters, and the
    // integers let through have 16 digits at most. So the error code of to_chars needs no check.
    char digits[32];
    // Doubles hold every integer up to 2^53 exactly.
    constexpr double kExactIntegers = 9007199254740992.0;
    // Whole numbers go through long long to avoid an exponent: 1700000000 would otherwise come out
    // as 1.7e+09. The bound also keeps the cast in range. A fraction such as 0.5 takes the
    // shortest form that reads back as the same double.
    const auto result =
        std::trunc(value) == value && std::fabs(value) <= kExactIntegers
            ? std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value))
            : std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
  }
}

// Must be asked for the same format as the body was rendered in, since the two formats differ in
// headers and escaping.
const char* contentType(MetricsFormat format) {
  return format == MetricsFormat::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string renderMetricFamilies(const snapshot::DescribedSnapshot& described, const Labels& labels,
                                 MetricsFormat format, const ExpositionOptions& options) {
  // The indexes found in snapshot.phases are used on described.phases too, so both must list the
  // same phases in the same order.
  const std::vector<std::size_t> shown =
      shownPositions(described.snapshot, options.maxPhases,
                     [&described](std::size_t i) { return described.phases[i].description.stage; });
  std::vector<const snapshot::DescribedPhase*> phases;
  phases.reserve(shown.size());
  // Pointers into described, so no description is copied; they are used up before this function
  // returns.
  for (const std::size_t i : shown) phases.push_back(&described.phases[i]);
  return Exposition(described.snapshot, described.states, shown, phases, labels, format)
      .render(options.exposeCurrentText);
}

std::string renderMetricFamilies(const snapshot::TrackedSnapshot& tracked,
                                 const snapshot::Describer& describer, const Labels& labels,
                                 MetricsFormat format, const ExpositionOptions& options) {
  // The stage comes from the tracked snapshot itself, so the choice can be made before any phase
  // is described.
  const std::vector<std::size_t> shown =
      shownPositions(tracked.snapshot(), options.maxPhases,
                     [&tracked](std::size_t i) { return tracked.stage(i); });
  // Only the phases shown are described, however long the chain.
  std::vector<snapshot::DescribedPhase> described;
  described.reserve(shown.size());
  for (const std::size_t i : shown) described.push_back(tracked.described(i, describer));
  std::vector<const snapshot::DescribedPhase*> phases;
  phases.reserve(shown.size());
  // Pointers are taken only once the vector is complete, as growing it could move its elements and
  // leave them dangling.
  for (const snapshot::DescribedPhase& phase : described) phases.push_back(&phase);
  return Exposition(tracked.snapshot(), tracked.states(), shown, phases, labels, format)
      .render(options.exposeCurrentText);
}

std::string renderMetrics(const snapshot::DescribedSnapshot& described, const Labels& labels,
                          MetricsFormat format, const ExpositionOptions& options) {
  // The end marker must be the last thing in an OpenMetrics body and occur once. A caller that
  // adds families of its own uses renderMetricFamilies() and appends the marker itself.
  std::string out = renderMetricFamilies(described, labels, format, options);
  if (format == MetricsFormat::kOpenMetrics) out += kOpenMetricsEnd;
  return out;
}

}  // namespace watch
}  // namespace vorpa
