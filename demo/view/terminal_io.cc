// SPDX-License-Identifier: MIT
#include "view/terminal_io.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace demo {
namespace {

constexpr int kReportColumns = 100;

}  // namespace

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int terminalColumns(int fd) {
  winsize size{};
  // 0 covers both a descriptor that is not a terminal and a failed query; a terminal may report 0
  // columns too.
  if (isatty(fd) != 1 || ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int reportColumns(int fd) {
  if (const int columns = terminalColumns(fd); columns > 0) return columns;
  if (const char* variable = std::getenv("COLUMNS"); variable != nullptr) {
    char* end = nullptr;
    const long columns = std::strtol(variable, &end, 10);
    // The whole value has to be a number from 1 to 10000: "120" is taken, while "80x" leaves end
    // at the 'x' and gives 100, as an empty value does.
    if (end != variable && *end == '\0' && columns > 0 && columns <= 10000) {
      return static_cast<int>(columns);
    }
  }
  return kReportColumns;
}

}  // namespace demo
