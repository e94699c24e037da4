// SPDX-License-Identifier: MIT
// The line of one phase, in each of the ways the view shows one: a bar
// while it runs, a line with its state once it has ended, and a log line
// with no bar.

#ifndef VORPA_TERM_SRC_PHASE_LINES_H_
#define VORPA_TERM_SRC_PHASE_LINES_H_

#include <string>

#include "vorpa/snapshot/described.h"

namespace vorpa {
namespace term {

// One phase and what the line needs besides it.
struct PhaseLineInput {
  const snapshot::PhaseSnapshot* phase = nullptr;
  const snapshot::DescribedPhase* described = nullptr;
  int depth = 0;         // levels of nesting, two columns each
  int labelColumns = 0;  // the label is padded to this many columns, if it is shorter
  int limit = 0;         // the line's most columns
  double now = 0;        // for the moving block of a bar with no total
};

// Columns of the phase's label: its indent and its name as visibleText()
// shows it.
int labelColumns(const snapshot::DescribedPhase& described, int depth);

// label, bar, percentage, count, rate, time left, current text.
std::string barLine(const PhaseLineInput& input);

// label, state, count, time taken, average rate.
std::string stateLine(const PhaseLineInput& input);

// What a log shows of a phase: label, state, count and rate; while it
// runs the percentage, the time left and the current text too, once it
// has ended the time taken.
std::string logLine(const PhaseLineInput& input);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_PHASE_LINES_H_
