// SPDX-License-Identifier: MIT
// The check every test of text meant for a terminal makes: the text
// helpers' own, the terminal view's and the demo's.

#ifndef VORPA_SNAPSHOT_TESTS_TERMINAL_SAFE_H_
#define VORPA_SNAPSHOT_TESTS_TERMINAL_SAFE_H_

#include <string_view>

namespace vorpa {
namespace snapshot {
namespace testing {

// True when the text holds no byte a terminal could act on but those in
// `allowed`: no C0 control, no DEL, no C1 control in its UTF-8 form.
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

}  // namespace testing
}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_TESTS_TERMINAL_SAFE_H_
