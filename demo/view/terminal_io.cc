// SPDX-License-Identifier: MIT
#include "view/terminal_io.h"

#include <unistd.h>

#include <cerrno>

namespace demo {

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal came before any byte was written, so the retry sends the same text.
      if (errno == EINTR) continue;
      return false;
    }
    // If 4 of 6 bytes went out, the next pass sends the last 2.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace demo
