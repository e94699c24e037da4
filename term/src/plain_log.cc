// SPDX-License-Identifier: MIT
#include "plain_log.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "job_line.h"
#include "phase_lines.h"
#include "phase_tree.h"
#include "vorpa/term/frame.h"

namespace vorpa {
namespace term {
namespace {

// Turns successive snapshots into timestamped log lines by comparing each with what the previous
// call remembered. Both public calls go through changes(), which updates that memory; next() then
// adds a report of frame lines when one is due. Calls must therefore follow snapshot order.
constexpr int kLabelColumns = 14;
constexpr double kLeastPeriod = 0.1;

std::string stamp(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%7.1fs ", seconds);
  return buffer;
}

// Leaves the last column free: at width 80 the nine-character prefix of 12.3 seconds leaves 70.
int lineLimit(int width, const std::string& prefix) {
  if (width <= 0) return std::numeric_limits<int>::max();
  return width - 1 - static_cast<int>(prefix.size());
}

}  // namespace

// The floor also keeps the catch-up loop in next() advancing when period is zero or negative.
PlainLog::PlainLog(double period) : period_(std::max(period, kLeastPeriod)), nextReport_(period_) {}

std::string PlainLog::changes(const snapshot::DescribedSnapshot& snapshot, double seconds,
                              int width) {
  const std::string prefix = stamp(seconds);
  std::string text;
  std::unordered_map<std::string, std::string> states;
  states.reserve(snapshot.phases.size());
  for (const TreeRow& row : phaseTree(snapshot.snapshot)) {
    const snapshot::DescribedPhase& phase = snapshot.phases[row.index];
    const std::string& state = phase.description.state;
    const auto before = states_.find(phase.identity);
    const bool changed = before == states_.end()
                             ? phase.description.stage != snapshot::Stage::kPending
                             : before->second != state;
    // Recorded even when no line is written, so a pending phase is reported once its state text
    // differs.
    states.emplace(phase.identity, state);
    if (!changed) continue;
    text += prefix;
    text += logLine({&snapshot.snapshot.phases[row.index], &phase, row.depth, kLabelColumns,
                     lineLimit(width, prefix), seconds});
    text += '\n';
  }
  // Replaced, not merged: a phase absent from this snapshot is forgotten and counts as new if it
  // returns.
  states_ = std::move(states);
  // The job's end, once: after the phases', which ended before it.
  const snapshot::Outcome outcome = snapshot.snapshot.job.outcome;
  if (outcome != jobOutcome_ && isEnd(outcome)) {
    text += prefix;
    text += jobLine(snapshot.snapshot, lineLimit(width, prefix));
    text += '\n';
  }
  // Stored for outcomes that are no end too, so a later end is reported again.
  jobOutcome_ = outcome;
  return text;
}

std::string PlainLog::next(const snapshot::DescribedSnapshot& snapshot, double seconds, int width) {
  std::string text = changes(snapshot, seconds, width);
  // Late calls give one report, not a backlog: with period 5 and a report due at 5, a call at 17
  // moves the next to 20.
  if (seconds < nextReport_) return text;
  while (nextReport_ <= seconds) nextReport_ += period_;
  const std::string prefix = stamp(seconds);
  FrameSettings settings;
  settings.kind = TerminalKind::kPlain;
  settings.width = width > 0 ? width - static_cast<int>(prefix.size()) : 0;
  settings.now = seconds;
  for (const std::string& line : frameLines(snapshot, settings)) {
    text += prefix;
    text += line;
    text += '\n';
  }
  return text;
}

std::string PlainLog::last(const snapshot::DescribedSnapshot& snapshot, double seconds, int width) {
  return changes(snapshot, seconds, width);
}

}  // namespace term
}  // namespace vorpa
