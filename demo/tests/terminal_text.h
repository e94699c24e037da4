// SPDX-License-Identifier: MIT
// Checks the view tests share on text meant for a terminal.

#ifndef VORPA_DEMO_TESTS_TERMINAL_TEXT_H_
#define VORPA_DEMO_TESTS_TERMINAL_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace demo {

// True when the text holds no byte a terminal could act on but the
// newlines in `allowed`: no C0 control, no DEL, no C1 control in its
// UTF-8 form.
inline bool writesNothingToTheTerminal(std::string_view text, std::string_view allowed = "") {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (allowed.find(text[i]) != std::string_view::npos) continue;
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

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

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_TERMINAL_TEXT_H_
