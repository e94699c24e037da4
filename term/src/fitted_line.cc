// SPDX-License-Identifier: MIT
#include "fitted_line.h"

#include <algorithm>
#include <utility>

#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::cutToColumns;
using snapshot::shortenMiddle;
using snapshot::textColumns;
using snapshot::visibleText;

namespace {

// Columns of the parts in their chosen forms, the gaps between shown ones
// included.
int lineColumns(const std::vector<LinePart>& parts, const std::vector<std::size_t>& chosen) {
  int columns = 0;
  bool first = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const LinePart::Form& form = parts[i].forms[chosen[i]];
    if (form.text.empty()) continue;
    columns += form.columns + (first ? 0 : parts[i].gap);
    first = false;
  }
  return columns;
}

// The part whose next narrower form has the lowest priority, or
// parts.size() when every part is in its narrowest.
std::size_t nextToNarrow(const std::vector<LinePart>& parts,
                         const std::vector<std::size_t>& chosen) {
  std::size_t best = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (chosen[i] + 1 >= parts[i].forms.size()) continue;
    const int priority = parts[i].forms[chosen[i] + 1].priority;
    if (best == parts.size() || priority <= parts[best].forms[chosen[best] + 1].priority) {
      best = i;
    }
  }
  return best;
}

}  // namespace

void addForm(LinePart& part, std::string text, int priority) {
  const int columns = textColumns(text);
  part.forms.push_back({std::move(text), columns, priority});
}

LinePart keptPart(std::string text, int gap) {
  LinePart part;
  part.gap = gap;
  addForm(part, std::move(text), 0);
  return part;
}

LinePart droppedPart(std::string text, int priority, int gap) {
  LinePart part = keptPart(std::move(text), gap);
  addForm(part, std::string(), priority);
  return part;
}

LinePart fillPart(std::string_view bytes, int minColumns, int priority, int gap) {
  LinePart part = droppedPart(visibleText(bytes), priority, gap);
  part.fill = std::string(bytes);
  part.minColumns = minColumns;
  return part;
}

namespace {

// The parts in their chosen forms while the line is fitted.
struct Fitting {
  std::vector<LinePart> parts;
  std::vector<std::size_t> chosen;  // a form of each part
  std::vector<bool> narrowed;       // whether the part gave way
  int limit;

  int columns() const { return lineColumns(parts, chosen); }

  // Narrows, lowest priority first, until the line fits or nothing is
  // left to narrow; returns the part of each narrowing, in order.
  std::vector<std::size_t> narrow() {
    std::vector<std::size_t> steps;
    while (columns() > limit) {
      const std::size_t next = nextToNarrow(parts, chosen);
      if (next == parts.size()) break;
      ++chosen[next];
      narrowed[next] = true;
      steps.push_back(next);
    }
    return steps;
  }

  // A later narrowing may have made room for what an earlier one took:
  // gives it back, the last taken first, up to the first that does not
  // fit.  The last one was needed: the line did not fit before it.
  void giveBack(const std::vector<std::size_t>& steps) {
    for (auto step = steps.rbegin() + (steps.empty() ? 0 : 1); step != steps.rend(); ++step) {
      --chosen[*step];
      if (columns() > limit) {
        ++chosen[*step];
        return;
      }
      narrowed[*step] = chosen[*step] > 0;
    }
  }

  bool aloneNarrowed(std::size_t part) const {
    for (std::size_t other = 0; other < parts.size(); ++other) {
      if (other != part && narrowed[other]) return false;
    }
    return true;
  }

  // A part that fills the room left gets it back, shortened, when it was
  // the only one to give way.
  void fill() {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      LinePart& part = parts[i];
      if (part.fill.empty() || !narrowed[i] || !aloneNarrowed(i)) continue;
      const int used = columns();
      const int room = limit - used - (used > 0 ? part.gap : 0);
      if (room < std::min(part.minColumns, part.forms.front().columns)) continue;
      std::string shortened = shortenMiddle(part.fill, room);
      if (shortened.empty()) continue;
      chosen[i] = 0;
      part.forms[0] = {shortened, textColumns(shortened), 0};
    }
  }

  std::string text() const {
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const LinePart::Form& form = parts[i].forms[chosen[i]];
      if (form.text.empty()) continue;
      if (!line.empty()) line.append(static_cast<std::size_t>(std::max(0, parts[i].gap)), ' ');
      line += form.text;
    }
    if (columns() > limit) return cutToColumns(line, std::max(0, limit));
    return line;
  }
};

}  // namespace

std::string fitLine(const std::vector<LinePart>& parts, int limit) {
  Fitting fitting{parts, std::vector<std::size_t>(parts.size(), 0),
                  std::vector<bool>(parts.size(), false), limit};
  for (LinePart& part : fitting.parts) {
    if (part.forms.empty()) addForm(part, std::string(), 0);
  }
  fitting.giveBack(fitting.narrow());
  fitting.fill();
  return fitting.text();
}

}  // namespace term
}  // namespace vorpa
