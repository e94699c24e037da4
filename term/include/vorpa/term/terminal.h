// SPDX-License-Identifier: MIT
// The few facts vorpa::term asks of the descriptor it draws on, for a host
// that wants the same answers for its own output.

#ifndef VORPA_TERM_TERMINAL_H_
#define VORPA_TERM_TERMINAL_H_

#include <string_view>

namespace vorpa {
namespace term {

struct TerminalSize {
  int columns = 0;  // 0 when not known
  int rows = 0;     // 0 when not known
};

// fd's window size as the terminal says it (TIOCGWINSZ); {0, 0} when fd is
// not a terminal or does not say.
TerminalSize terminalSize(int fd);

// True when what goes to fd may move the cursor: fd is a terminal and
// term (the value of TERM, or null when it is unset) is neither empty nor
// "dumb".  Anything else gets plain lines with no escape code.
bool takesEscapes(int fd, const char* term);

// Writes all of text to fd, going on after partial writes and EINTR.  On
// error false is returned, errno says why, and some of text may have been
// written.  Async-signal-safe: it makes no call but write(2).
bool writeAll(int fd, std::string_view text) noexcept;

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_TERMINAL_H_
