// SPDX-License-Identifier: MIT
#include "report/columns.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace demo {
namespace {

constexpr int kReportColumns = 100;

}  // namespace

int terminalColumns(int fd) {
  winsize size{};
  if (isatty(fd) != 1 || ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int reportColumns(int fd) {
  if (const int columns = terminalColumns(fd); columns > 0) return columns;
  if (const char* variable = std::getenv("COLUMNS"); variable != nullptr) {
    char* end = nullptr;
    const long columns = std::strtol(variable, &end, 10);
    if (end != variable && *end == '\0' && columns > 0 && columns <= 10000) {
      return static_cast<int>(columns);
    }
  }
  return kReportColumns;
}

}  // namespace demo
