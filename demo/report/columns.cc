// SPDX-License-Identifier: MIT
#include "report/columns.h"

#include <cstdlib>

#include "vorpa/term/terminal.h"

namespace demo {
namespace {

// Picks a report's width from the first source that gives a positive number: the terminal behind
// fd, then COLUMNS, then this constant.
constexpr int kReportColumns = 100;

}  // namespace

int reportColumns(int fd) {
  if (const int columns = vorpa::term::terminalSize(fd).columns; columns > 0) return columns;
  if (const char* variable = std::getenv("COLUMNS"); variable != nullptr) {
    char* end = nullptr;
    const long columns = std::strtol(variable, &end, 10);
    // An empty value or trailing text is refused, so "120x" falls through to 100.
    if (end != variable && *end == '\0' && columns > 0 && columns <= 10000) {
      return static_cast<int>(columns);
    }
  }
  return kReportColumns;
}

}  // namespace demo
