// SPDX-License-Identifier: MIT
#include "phase_lines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "amounts.h"
#include "fitted_line.h"
#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::shortenEnd;
using snapshot::textColumns;
using snapshot::visibleColumns;
using snapshot::visibleText;

namespace {

using snapshot::Stage;

// The order in which a line gives its parts up, first to last.
enum Priority {
  kText = 10,         // the current text
  kTimeLeft = 20,     // and, on a line with a state, the average rate
  kRate = 30,         // and the time taken
  kCount = 40,        // the count beside the percentage
  kBarShrink = 50,    // the bar down to kMinBarCells
  kLabelShrink = 60,  // the label down to kMinLabelColumns
  kStateShrink = 65,
  kBarDrop = 70,
  kLabelTiny = 80,   // the label down to one column
  kNumberUnit = 85,  // a count alone in place of a percentage loses its unit's name
  kLabelDrop = 90,
  kNumberDrop = 100,  // the percentage, or the count in its place
};

constexpr int kIndentColumns = 2;
// Deeper phases are indented no further: the names still fit.
constexpr int kMaxIndentLevels = 12;
constexpr int kMinLabelColumns = 6;
constexpr int kMinBarCells = 5;
constexpr int kMaxBarCells = 30;
constexpr int kMinTextColumns = 10;
constexpr int kPercentColumns = 4;  // "100%"
constexpr int kGroupGap = 2;        // between the label and bar group and the numbers
constexpr const char* kBlock = "<=>";
constexpr int kBlockCells = 3;
constexpr double kBlockCellsPerSecond = 10;

std::string padded(std::string text, int columns) {
  const int missing = columns - textColumns(text);
  if (missing > 0) text.append(static_cast<std::size_t>(missing), ' ');
  return text;
}

std::string padLeft(const std::string& text, int columns) {
  const int missing = columns - textColumns(text);
  return missing > 0 ? std::string(static_cast<std::size_t>(missing), ' ') + text : text;
}

int indentOf(int depth) { return kIndentColumns * std::clamp(depth, 0, kMaxIndentLevels); }

// The label in `columns`: the indent and the name, shortened at its end
// when they do not fit, the indent given up first.
std::string labelIn(const std::string& name, int depth, int columns) {
  const int indent = indentOf(depth);
  if (indent + 1 <= columns) {
    return padded(
        std::string(static_cast<std::size_t>(indent), ' ') + shortenEnd(name, columns - indent),
        columns);
  }
  return padded(shortenEnd(name, columns), columns);
}

LinePart labelPart(const PhaseLineInput& input) {
  const std::string& name = input.described->description.name;
  const int full = std::max(input.labelColumns, 1);
  LinePart part;
  part.gap = 0;
  addForm(part, labelIn(name, input.depth, full), 0);
  for (int columns = full - 1; columns >= 1; --columns) {
    addForm(part, labelIn(name, input.depth, columns),
            columns >= kMinLabelColumns ? kLabelShrink : kLabelTiny);
  }
  addForm(part, std::string(), kLabelDrop);
  return part;
}

int preferredBarCells(int limit) { return std::clamp(limit / 6, kMinBarCells, kMaxBarCells); }

std::string filledBar(double fraction, int cells) {
  const int done = std::clamp(static_cast<int>(std::floor(fraction * cells)), 0, cells);
  return "[" + std::string(static_cast<std::size_t>(done), '#') +
         std::string(static_cast<std::size_t>(cells - done), '.') + "]";
}

// A block that goes to and fro, for a phase whose end is not known.
std::string movingBar(double now, int cells) {
  const int travel = cells - kBlockCells;
  int at = 0;
  if (travel > 0) {
    const auto step = static_cast<long long>(std::floor(std::max(0.0, now) * kBlockCellsPerSecond));
    const int phase = static_cast<int>(step % (2LL * travel));
    at = phase <= travel ? phase : 2 * travel - phase;
  }
  std::string bar(static_cast<std::size_t>(cells), '.');
  bar.replace(
      static_cast<std::size_t>(at), static_cast<std::size_t>(std::min(kBlockCells, cells)),
      std::string(kBlock).substr(0, static_cast<std::size_t>(std::min(kBlockCells, cells))));
  return "[" + bar + "]";
}

LinePart barPart(const std::optional<double>& fraction, int limit, double now) {
  LinePart part;
  const int preferred = preferredBarCells(limit);
  for (int cells = preferred; cells >= kMinBarCells; --cells) {
    addForm(part, fraction ? filledBar(*fraction, cells) : movingBar(now, cells),
            cells == preferred ? 0 : kBarShrink);
  }
  addForm(part, std::string(), kBarDrop);
  return part;
}

struct Amounts {
  std::optional<double> processed;
  std::optional<double> total;
};

Amounts amountsOf(const PhaseLineInput& input) {
  const snapshot::CountUnit& unit = input.described->description.unit;
  return {amountOf(input.phase->processed, unit), amountOf(input.phase->total, unit)};
}

// "40/100 files" while short of the total, else "100 files"; empty when
// the processed count is not known.
std::string countOf(const PhaseLineInput& input) {
  const snapshot::CountUnit& unit = input.described->description.unit;
  const Amounts amounts = amountsOf(input);
  if (!amounts.processed) return std::string();
  if (amounts.total && *amounts.total > 0 && *amounts.total != *amounts.processed) {
    return doneOfText(*amounts.processed, *amounts.total, unit);
  }
  return amountText(*amounts.processed, unit);
}

std::string rateOf(const PhaseLineInput& input) {
  const std::optional<double>& rate = input.described->progress.rate;
  if (!rate || !(*rate >= 0) || !std::isfinite(*rate)) return std::string();
  return rateText(*rate, input.described->description.unit);
}

std::string timeLeftOf(const PhaseLineInput& input) {
  const std::optional<double>& left = input.described->progress.secondsLeft;
  if (!left || !(*left >= 0)) return std::string();
  return durationText(*left) + " left";
}

std::string timeTakenOf(const PhaseLineInput& input) {
  const std::optional<double>& taken = input.described->progress.secondsTaken;
  if (!taken || !(*taken >= 0)) return std::string();
  return "in " + durationText(*taken);
}

LinePart statePart(const PhaseLineInput& input) {
  const std::string& state = input.described->description.state;
  LinePart part;
  const int full = visibleColumns(state);
  addForm(part, visibleText(state), 0);
  for (int columns = full - 1; columns >= 1; --columns) {
    addForm(part, shortenEnd(state, columns), kStateShrink);
  }
  addForm(part, std::string(), kLabelDrop);
  return part;
}

// The part the percentage stands in: the count itself for a phase whose
// total is not known.
LinePart numberPart(const PhaseLineInput& input) {
  const std::optional<double>& fraction = input.described->progress.fraction;
  if (fraction) return droppedPart(padLeft(percentText(*fraction), kPercentColumns), kNumberDrop);
  const snapshot::CountUnit& unit = input.described->description.unit;
  LinePart part;
  if (const std::optional<double> processed = amountsOf(input).processed) {
    addForm(part, amountText(*processed, unit), 0);
    addForm(part, numberText(*processed, unit), kNumberUnit);
  }
  addForm(part, std::string(), kNumberDrop);
  return part;
}

void addDropped(std::vector<LinePart>& parts, std::string text, int priority) {
  if (!text.empty()) parts.push_back(droppedPart(std::move(text), priority, kGroupGap));
}

}  // namespace

int labelColumns(const snapshot::DescribedPhase& described, int depth) {
  return indentOf(depth) + visibleColumns(described.description.name);
}

std::string barLine(const PhaseLineInput& input) {
  const std::optional<double>& fraction = input.described->progress.fraction;
  std::vector<LinePart> parts;
  parts.push_back(labelPart(input));
  parts.push_back(barPart(fraction, input.limit, input.now));
  parts.push_back(numberPart(input));
  if (fraction) addDropped(parts, countOf(input), kCount);
  addDropped(parts, rateOf(input), kRate);
  addDropped(parts, timeLeftOf(input), kTimeLeft);
  const std::string& text = input.described->description.currentText;
  if (!text.empty()) parts.push_back(fillPart(text, kMinTextColumns, kText, kGroupGap));
  return fitLine(parts, input.limit);
}

std::string stateLine(const PhaseLineInput& input) {
  std::vector<LinePart> parts;
  parts.push_back(labelPart(input));
  parts.push_back(statePart(input));
  addDropped(parts, countOf(input), kCount);
  addDropped(parts, timeTakenOf(input), kRate);
  addDropped(parts, rateOf(input), kTimeLeft);
  return fitLine(parts, input.limit);
}

std::string logLine(const PhaseLineInput& input) {
  const snapshot::DescribedPhase& described = *input.described;
  const bool running = described.description.stage == Stage::kRunning;
  std::vector<LinePart> parts;
  parts.push_back(labelPart(input));
  parts.push_back(statePart(input));
  if (running && described.progress.fraction) {
    parts.push_back(droppedPart(padLeft(percentText(*described.progress.fraction), kPercentColumns),
                                kNumberDrop));
  }
  addDropped(parts, countOf(input), kCount);
  if (!running) addDropped(parts, timeTakenOf(input), kRate);
  addDropped(parts, rateOf(input), running ? kRate : kTimeLeft);
  if (running) {
    addDropped(parts, timeLeftOf(input), kTimeLeft);
    const std::string& text = described.description.currentText;
    if (!text.empty()) parts.push_back(fillPart(text, kMinTextColumns, kText, kGroupGap));
  }
  return fitLine(parts, input.limit);
}

}  // namespace term
}  // namespace vorpa
