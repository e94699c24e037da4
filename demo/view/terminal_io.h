// SPDX-License-Identifier: MIT
// The few calls the views make to the terminal itself; its width is in
// report/columns.h.

#ifndef VORPA_DEMO_TERMINAL_IO_H_
#define VORPA_DEMO_TERMINAL_IO_H_

#include <string_view>

namespace demo {

// The codes that hide and show the cursor.
inline constexpr const char* kHideCursor = "\x1b[?25l";
inline constexpr const char* kShowCursor = "\x1b[?25h";

// Writes all of text to fd, going on after partial writes and EINTR;
// false when a write fails otherwise.
bool writeAll(int fd, std::string_view text);

}  // namespace demo

#endif  // VORPA_DEMO_TERMINAL_IO_H_
