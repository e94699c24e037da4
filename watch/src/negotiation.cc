// SPDX-License-Identifier: MIT
#include "vorpa/watch/negotiation.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace vorpa {
namespace watch {
namespace {

// Chooses the metrics format from an Accept header by peeling views off its front: commas divide
// media ranges, semicolons their parameters, and "=" a parameter's name from its value. The best q
// seen for each format is kept, and OpenMetrics is chosen only when its q is strictly the higher.
// The pieces are views into the caller's header, so they last no longer than it does.
bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Folds only text, so lowercase must be given in lower case already.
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
  // Without a separator text becomes empty, which is what ends the loops of the callers.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return trimmed(part);
}

// A q value is 0 to 1; a malformed one leaves the range out (-1).
double qValue(std::string_view text) {
  double q = -1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, q, std::chars_format::fixed);
  // Requiring stop == end refuses trailing characters: "0.5x" parses as 0.5 but stops at the x, so
  // it gives -1.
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
    // The size test keeps a single quote character from being taken as both the opening and the
    // closing one.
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

}  // namespace

MetricsFormat negotiateFormat(std::string_view accept) {
  double openMetrics = 0;
  double text = 0;
  while (!accept.empty()) {
    const MediaRange range = mediaRange(nextPart(accept, ','));
    if (equalsLowercase(range.type, "application/openmetrics-text")) {
      // An OpenMetrics range of another version adds nothing to either format. A q of -1 cannot
      // raise a maximum that starts at 0.
      if (isOpenMetricsVersion(range.version)) openMetrics = std::max(openMetrics, range.q);
    } else if (equalsLowercase(range.type, "text/plain") || equalsLowercase(range.type, "text/*") ||
               equalsLowercase(range.type, "*/*")) {
      text = std::max(text, range.q);
    }
  }
  return openMetrics > 0 && openMetrics > text ? MetricsFormat::kOpenMetrics
                                               : MetricsFormat::kPrometheusText;
}

}  // namespace watch
}  // namespace vorpa
