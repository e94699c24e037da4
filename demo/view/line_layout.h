// SPDX-License-Identifier: MIT
// The live view's line for a running phase, laid out to fit a terminal's
// width by priority.

#ifndef VORPA_DEMO_LINE_LAYOUT_H_
#define VORPA_DEMO_LINE_LAYOUT_H_

#include <string>

namespace demo {

struct BarLineFields {
  std::string label;       // the indented phase name, printable
  double fraction = -1.0;  // share done; negative while the total is unknown
  std::string countSoFar;  // printable, shown instead of bar and percentage then
  std::string rate;        // printable, empty for none
  std::string timeLeft;    // printable, empty for none
  std::string path;        // the file's name as the file system spells it; may be empty
};

// One line of at most width - 1 columns, so that it never wraps: the label,
// the bar and the percentage always; then the time left, the rate and the
// path, in that order of priority, each dropped when the ones before it
// leave too little room.  The path takes the room that is left, shortened
// in the middle, and shows its control characters as escapes.
std::string layoutBarLine(const BarLineFields& fields, int width);

}  // namespace demo

#endif  // VORPA_DEMO_LINE_LAYOUT_H_
