// SPDX-License-Identifier: MIT
// A line made of parts that each may narrow or go, so that it fits a
// terminal's width with the parts that matter most: the one way every
// line of the view is laid out.

#ifndef VORPA_TERM_SRC_FITTED_LINE_H_
#define VORPA_TERM_SRC_FITTED_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorpa {
namespace term {

struct LinePart {
  struct Form {
    std::string text;  // printable (visibleText() or plain ASCII); empty: the part is left out
    int columns = 0;   // textColumns(text)
    int priority = 0;  // the line narrows to this form before it narrows one of a higher priority
  };
  std::vector<Form> forms;  // widest first; forms[0].priority is not used
  int gap = 1;              // spaces before the part when a part is shown before it
  // When not empty, the part is shown as the room left allows instead of
  // only in its forms: shortenMiddle() of these bytes, if they are given
  // at least minColumns (or all they need).  forms then holds the full
  // text and, last, the empty form.
  std::string fill;
  int minColumns = 0;
};

// A part that is always shown as text.
LinePart keptPart(std::string text, int gap = 1);
// A part that is shown as text or, at priority, left out.
LinePart droppedPart(std::string text, int priority, int gap = 1);
// A part that takes the room the others leave, at least minColumns of it:
// the bytes escaped and shortened in the middle; left out at priority.
LinePart fillPart(std::string_view bytes, int minColumns, int priority, int gap = 1);

// Adds form (its columns measured) as the next narrower form of part.
void addForm(LinePart& part, std::string text, int priority);

// The parts joined, each in its widest form that lets the line fit in
// limit columns: the line takes the narrowing of the lowest priority
// first (of two alike, the later part's), until it fits.  Then, when the
// last narrowing made more room than it had to, it gives back the ones
// before it, the last first, up to the first that does not fit: a part
// of lower priority may so be shown where one of higher priority does
// not fit.  Parts whose form is empty are left out with their gaps.
// When even the narrowest forms do not fit, the line is cut to limit
// columns (none when limit < 1).
std::string fitLine(const std::vector<LinePart>& parts, int limit);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_FITTED_LINE_H_
