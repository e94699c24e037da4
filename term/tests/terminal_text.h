// SPDX-License-Identifier: MIT
// Checks the tests share on text meant for a terminal; the one for its
// bytes is the snapshot tests' (terminal_safe.h).

#ifndef VORPA_TERM_TESTS_TERMINAL_TEXT_H_
#define VORPA_TERM_TESTS_TERMINAL_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "terminal_safe.h"

namespace vorpa {
namespace term {
namespace tests {

using snapshot::testing::writesNothingToTheTerminal;

// The text split at its newlines; a final newline starts no further line.
inline std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace tests
}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_TESTS_TERMINAL_TEXT_H_
