// SPDX-License-Identifier: MIT
#include "vorpa/watch/labels.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace vorpa {
namespace watch {
namespace {

// Plain ASCII ranges, since isalpha() would depend on the locale and is undefined for negative
// char values.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// The empty check must come first, as front() needs a character.
bool isValidName(std::string_view name) {
  return !name.empty() && isNameStart(name.front()) &&
         std::all_of(name.begin() + 1, name.end(), isNameChar);
}

// Compared exactly, so "Phase" is still allowed.
constexpr std::string_view kOwnNames[] = {"phase", "parent", "vorpa_phase_state", "vorpa_job_state",
                                          "value"};

}  // namespace

// Returns the first problem found, in label order, or an empty string when all names are usable.
// Values are not checked.
std::string checkLabels(const Labels& labels) {
  for (auto label = labels.begin(); label != labels.end(); ++label) {
    const std::string& name = label->first;
    if (!isValidName(name)) return "label name \"" + name + "\" is not [a-zA-Z_][a-zA-Z0-9_]*";
    if (name.compare(0, 2, "__") == 0) {
      return "label name \"" + name + "\" begins with \"__\", which Prometheus keeps";
    }
    if (std::find(std::begin(kOwnNames), std::end(kOwnNames), name) != std::end(kOwnNames)) {
      return "label name \"" + name + "\" is one the exposition gives itself";
    }
    // Looks only at the labels before this one, so a repeated name is found at its second
    // appearance.
    const auto same = [&name](const Labels::value_type& other) { return other.first == name; };
    if (std::any_of(labels.begin(), label, same)) {
      return "label name \"" + name + "\" appears more than once";
    }
  }
  return {};
}

}  // namespace watch
}  // namespace vorpa
