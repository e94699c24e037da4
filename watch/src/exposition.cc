#include "vorpa/watch/exposition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <vector>

#include "vorpa/watch/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

// ---- Accept ---------------------------------------------------------------

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsLowercase(std::string_view text, std::string_view lowercase) {
  if (text.size() != lowercase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowercase[i]) {
      return false;
    }
  }
  return true;
}

// Splits off text's part up to the first separator (all of it if none),
// trimmed.
std::string_view nextPart(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  const std::string_view part = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return trimmed(part);
}

// A q value is 0 to 1; a malformed one leaves the range out (-1).
double qValue(std::string_view text) {
  double q = -1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, q, std::chars_format::fixed);
  return error == std::errc() && stop == end && q >= 0 && q <= 1 ? q : -1;
}

struct MediaRange {
  std::string_view type;
  double q = 1;
  std::string_view version;
};

MediaRange mediaRange(std::string_view text) {
  MediaRange range;
  range.type = nextPart(text, ';');
  while (!text.empty()) {
    std::string_view parameter = nextPart(text, ';');
    const std::string_view name = nextPart(parameter, '=');
    std::string_view value = trimmed(parameter);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (equalsLowercase(name, "q")) range.q = qValue(value);
    if (equalsLowercase(name, "version")) range.version = value;
  }
  return range;
}

// OpenMetrics 1.x, and 0.0.1 which Prometheus names for the same text;
// no version means the newest.
bool isOpenMetricsVersion(std::string_view version) {
  return version.empty() || version == "0.0.1" || version == "1" || version.substr(0, 2) == "1.";
}

// ---- Exposition -----------------------------------------------------------

struct Family {
  std::string_view name;  // of its samples; an info family's ends in "_info"
  std::string_view type;
  std::string_view help;
};

constexpr Family kPhases = {"vorpa_phases", "gauge", "Number of phases in the chain."};
// Not "_total": that suffix belongs to counters.
constexpr Family kTotal = {"vorpa_phase_expected", "gauge",
                           "Total count the phase expects to process; absent while never set."};
constexpr Family kProcessed = {"vorpa_phase_processed", "gauge",
                               "Processed count of the phase; absent while never set."};
constexpr Family kStatus = {"vorpa_phase_status", "gauge", "Public status of the phase."};
constexpr Family kActive = {"vorpa_phase_active", "gauge", "1 for the active phase, else 0."};
constexpr Family kInt = {"vorpa_phase_int", "gauge", "Int field of the phase, by index."};
constexpr Family kDouble = {"vorpa_phase_double", "gauge", "Double field of the phase, by index."};
constexpr Family kText = {
    "vorpa_phase_text_info", "info",
    "1 for each text field of the phase, by index; \"value\" is the text, U+FFFD for each byte "
    "that is not UTF-8."};

constexpr std::string_view kInfoSuffix = "_info";

class Writer {
 public:
  Writer(std::string& out, MetricsFormat format) : out_(out), format_(format) {}

  void header(const Family& family) {
    const bool info = family.type == "info";
    std::string_view name = family.name;
    if (info && format_ == MetricsFormat::kOpenMetrics) name.remove_suffix(kInfoSuffix.size());
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    help(family.help);
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    // The text format has no info type; its samples are gauges there.
    out_ += info && format_ == MetricsFormat::kPrometheusText ? "gauge" : family.type;
    out_ += '\n';
  }

  void number(int value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, result.ptr);
  }

  void number(double value) {
    if (std::isnan(value)) {
      out_ += "NaN";
    } else if (std::isinf(value)) {
      out_ += value > 0 ? "+Inf" : "-Inf";
    } else {
      char digits[32];
      const auto result = std::to_chars(digits, digits + sizeof digits, value);
      out_.append(digits, result.ptr);
    }
  }

  // Valid UTF-8, U+FFFD for each byte that starts no sequence, with the
  // three characters the quoted form needs escaped: validUtf8()'s reading,
  // without a copy of each text.
  void labelValue(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = utf8SequenceLength(text, at);
      if (length == 0) {
        out_ += "\xEF\xBF\xBD";
        ++at;
        continue;
      }
      if (length == 1) {
        escaped(text[at], true);
      } else {
        out_.append(text, at, length);
      }
      at += length;
    }
  }

  void label(std::string_view name, std::string_view value) {
    out_ += name;
    out_ += "=\"";
    labelValue(value);
    out_ += '"';
  }

  void label(std::string_view name, int value) {
    out_ += name;
    out_ += "=\"";
    number(value);
    out_ += '"';
  }

 private:
  void escaped(char c, bool quote) {
    if (c == '\\') {
      out_ += "\\\\";
    } else if (c == '\n') {
      out_ += "\\n";
    } else if (c == '"' && quote) {
      out_ += "\\\"";
    } else {
      out_ += c;
    }
  }

  // The text format escapes no double quote in HELP; OpenMetrics does.
  void help(std::string_view text) {
    for (const char c : text) escaped(c, format_ == MetricsFormat::kOpenMetrics);
  }

  std::string& out_;
  MetricsFormat format_;
};

class Exposition {
 public:
  Exposition(const Snapshot& snapshot, const Labels& labels, MetricsFormat format)
      : snapshot_(snapshot), format_(format), writer_(out_, format) {
    Writer constantWriter(constant_, format);
    for (const auto& [name, value] : labels) {
      if (!constant_.empty()) constant_ += ',';
      constantWriter.label(name, value);
    }
    out_.reserve(estimatedSize());
  }

  std::string render() && {
    writer_.header(kPhases);
    out_ += kPhases.name;
    if (!constant_.empty()) {
      out_ += '{';
      out_ += constant_;
      out_ += '}';
    }
    out_ += ' ';
    writer_.number(static_cast<int>(snapshot_.phases.size()));
    out_ += '\n';

    gauges(
        kTotal, [](const PhaseSnapshot& phase) { return phase.total; }, true);
    gauges(
        kProcessed, [](const PhaseSnapshot& phase) { return phase.processed; }, true);
    gauges(kStatus, [](const PhaseSnapshot& phase) { return phase.status; });
    gauges(kActive, [this](const PhaseSnapshot& phase) {
      return phase.position == snapshot_.activePosition ? 1 : 0;
    });
    fields(kInt, &PhaseSnapshot::ints);
    fields(kDouble, &PhaseSnapshot::doubles);
    writer_.header(kText);
    for (const PhaseSnapshot& phase : snapshot_.phases) {
      for (std::size_t i = 0; i < phase.texts.size(); ++i) {
        openSample(kText, phase);
        out_ += ',';
        writer_.label("index", static_cast<int>(i));
        out_ += ',';
        writer_.label("value", phase.texts[i]);
        out_ += "} 1\n";
      }
    }
    if (format_ == MetricsFormat::kOpenMetrics) out_ += "# EOF\n";
    return std::move(out_);
  }

 private:
  // Enough for a chain whose texts need little escaping, so that the string
  // rarely grows.
  std::size_t estimatedSize() const {
    constexpr std::size_t kHeaders = 1024;
    constexpr std::size_t kSample = 80;
    std::size_t size = kHeaders + kSample + constant_.size();
    for (const PhaseSnapshot& phase : snapshot_.phases) {
      const std::size_t samples = 4 + phase.ints.size() + phase.doubles.size() + phase.texts.size();
      size += samples * (kSample + constant_.size());
      for (const std::string& text : phase.texts) size += text.size() + text.size() / 8;
    }
    return size;
  }

  // The sample's name and labels up to the phase's own, the brace open.
  void openSample(const Family& family, const PhaseSnapshot& phase) {
    out_ += family.name;
    out_ += '{';
    if (!constant_.empty()) {
      out_ += constant_;
      out_ += ',';
    }
    writer_.label("position", phase.position);
    out_ += ',';
    writer_.label("id", phase.id);
    out_ += ",parent=\"";
    if (phase.parentPosition >= 0) writer_.number(phase.parentPosition);
    out_ += '"';
  }

  template <class Value>
  // A sample of value for each phase; with skipUnset, none for a phase
  // whose value was never set (-1), which a query would read as a count.
  void gauges(const Family& family, Value value, bool skipUnset = false) {
    writer_.header(family);
    for (const PhaseSnapshot& phase : snapshot_.phases) {
      if (skipUnset && value(phase) == -1) continue;
      openSample(family, phase);
      out_ += "} ";
      writer_.number(value(phase));
      out_ += '\n';
    }
  }

  template <class T>
  void fields(const Family& family, std::vector<T> PhaseSnapshot::*list) {
    writer_.header(family);
    for (const PhaseSnapshot& phase : snapshot_.phases) {
      const std::vector<T>& values = phase.*list;
      for (std::size_t i = 0; i < values.size(); ++i) {
        openSample(family, phase);
        out_ += ',';
        writer_.label("index", static_cast<int>(i));
        out_ += "} ";
        writer_.number(values[i]);
        out_ += '\n';
      }
    }
  }

  const Snapshot& snapshot_;
  MetricsFormat format_;
  std::string out_;
  std::string constant_;
  Writer writer_;
};

}  // namespace

MetricsFormat negotiateFormat(std::string_view accept) {
  double openMetrics = 0;
  double text = 0;
  while (!accept.empty()) {
    const MediaRange range = mediaRange(nextPart(accept, ','));
    if (equalsLowercase(range.type, "application/openmetrics-text")) {
      if (isOpenMetricsVersion(range.version)) openMetrics = std::max(openMetrics, range.q);
    } else if (equalsLowercase(range.type, "text/plain") || equalsLowercase(range.type, "text/*") ||
               equalsLowercase(range.type, "*/*")) {
      text = std::max(text, range.q);
    }
  }
  return openMetrics > 0 && openMetrics > text ? MetricsFormat::kOpenMetrics
                                               : MetricsFormat::kPrometheusText;
}

const char* contentType(MetricsFormat format) {
  return format == MetricsFormat::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string renderMetrics(const Snapshot& snapshot, const Labels& labels, MetricsFormat format) {
  return Exposition(snapshot, labels, format).render();
}

}  // namespace watch
}  // namespace vorpa
