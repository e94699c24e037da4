// SPDX-License-Identifier: MIT
#include "vorpa/term/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorpa {
namespace term {

// Asks a descriptor for its terminal size and whether it takes escape codes, and writes text to it
// in full.
TerminalSize terminalSize(int fd) {
  winsize size{};
  if (isatty(fd) != 1 || ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

bool takesEscapes(int fd, const char* term) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  return isatty(fd) == 1;
}

bool writeAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      // Interrupted before any byte went out, so the same text is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may be partial: 4 of 10 bytes leaves 6.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace term
}  // namespace vorpa
