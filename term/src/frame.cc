// SPDX-License-Identifier: MIT
#include "vorpa/term/frame.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "fitted_line.h"
#include "job_line.h"
#include "phase_lines.h"
#include "phase_tree.h"

namespace vorpa {
namespace term {
namespace {

using snapshot::DescribedSnapshot;
using snapshot::Stage;

// The label column is as wide as the widest label shown, up to this share
// of the line: the numbers need the rest.
constexpr int kLabelShare = 3;
// A floor for the cap, not for the column: with limit 79 labels may take 26 columns, with limit 24
// they may take 10 and not 8, but a widest label of 6 still gives a column of 6.
constexpr int kMinLabelColumns = 10;
constexpr int kLogLabelColumns = 14;

// kBar and kState each ask for a line of their own, kPending is just counted in the summary, and
// kHeld is neither drawn nor counted.
enum class Shown { kBar, kState, kPending, kHeld };

struct Candidate {
  TreeRow row;
  Shown shown = Shown::kHeld;
};

// index is a phase's place in the snapshot (TreeRow::index), not a row of the tree. held, chosen
// and the candidates go by row, so the two must not be mixed.
Stage stageOf(const DescribedSnapshot& snapshot, std::size_t index) {
  return snapshot.phases[index].description.stage;
}

// How each row of the tree is shown: a running phase as a bar; a phase
// that has ended (or whose stage is not known) as a line, its descendants
// held in it unless they run; a pending one counted.
std::vector<Candidate> candidates(const DescribedSnapshot& snapshot) {
  const std::vector<TreeRow> rows = phaseTree(snapshot.snapshot);
  std::vector<Candidate> out(rows.size());
  // held[r]: row r lies under a phase shown as a line.
  std::vector<bool> held(rows.size(), false);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const TreeRow& row = rows[r];
    // This reads what was settled for the parent, so phaseTree() has to list a parent before its
    // children; a negative parentRow means there is none. Being held passes through a running
    // phase: with A ended, B running under A and C pending under B, B gets a bar, yet C is held
    // and not counted as pending.
    const bool underLine =
        row.parentRow >= 0 && (held[static_cast<std::size_t>(row.parentRow)] ||
                               out[static_cast<std::size_t>(row.parentRow)].shown == Shown::kState);
    held[r] = underLine;
    out[r].row = row;
    switch (stageOf(snapshot, row.index)) {
      case Stage::kRunning:
        out[r].shown = Shown::kBar;
        break;
      case Stage::kPending:
        out[r].shown = underLine ? Shown::kHeld : Shown::kPending;
        break;
      case Stage::kEnded:
      case Stage::kUnknown:
        out[r].shown = underLine ? Shown::kHeld : Shown::kState;
        break;
    }
  }
  return out;
}

// Which bars and state lines fit in `lines`: every bar first, in tree
// order, then the state lines of the phases that ended last.
std::vector<bool> chosenRows(const DescribedSnapshot& snapshot, const std::vector<Candidate>& rows,
                             std::size_t lines) {
  std::vector<bool> chosen(rows.size(), false);
  std::size_t left = lines;
  for (std::size_t r = 0; r < rows.size() && left > 0; ++r) {
    if (rows[r].shown != Shown::kBar) continue;
    chosen[r] = true;
    --left;
  }
  std::vector<std::size_t> states;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].shown == Shown::kState) states.push_back(r);
  }
  // A phase with no finish time sorts as if it ended before all others, so it is the first to lose
  // its line. The stable sort keeps tree order between equal times.
  const auto endedAt = [&](std::size_t r) {
    const auto& finished = snapshot.phases[rows[r].row.index].finishedAt;
    return finished ? *finished : -std::numeric_limits<double>::infinity();
  };
  std::stable_sort(states.begin(), states.end(),
                   [&](std::size_t a, std::size_t b) { return endedAt(a) > endedAt(b); });
  // States get what the bars left: with 4 lines, 3 bars and 2 states, just the state that finished
  // last is chosen.
  for (std::size_t i = 0; i < states.size() && i < left; ++i) chosen[states[i]] = true;
  return chosen;
}

// "... and 12 more running, 2 more ended, 3 pending", in shorter words
// ("+12 running, +2 ended, 3 pending") as the width asks, and then with
// fewer counts: the ended one goes first, the running one last.  Each
// count is whole.
std::string summaryLine(std::size_t running, std::size_t ended, std::size_t pending, int limit) {
  const auto joined = [](const std::vector<std::string>& counts) {
    std::string text;
    for (const std::string& count : counts) {
      if (count.empty()) continue;
      if (!text.empty()) text += ", ";
      text += count;
    }
    return text;
  };
  const auto counted = [](std::size_t count, const std::string& words) {
    return count == 0 ? std::string() : std::to_string(count) + words;
  };
  // With nothing but pending phases there is no line above to add to, so the text is plainly "3
  // pending".
  const std::string lead = running > 0 || ended > 0 ? "... and " : "";
  const std::string wide =
      lead + joined({counted(running, " more running"), counted(ended, " more ended"),
                     counted(pending, " pending")});
  const std::string shortRunning = running > 0 ? "+" + counted(running, " running") : "";
  const std::string shortEnded = ended > 0 ? "+" + counted(ended, " ended") : "";
  // One part with ever narrower forms, so fitLine() steps through them in order. For 12 running, 2
  // ended and 3 pending they take 48, 32, 22, 11 and 0 columns; a limit of 30 gives "+12 running,
  // 3 pending". The empty last form keeps fitLine() from cutting through a number, which could
  // then read as a smaller one.
  LinePart part;
  addForm(part, wide, 0);
  addForm(part, joined({shortRunning, shortEnded, counted(pending, " pending")}), 1);
  addForm(part, joined({shortRunning, counted(pending, " pending")}), 2);
  addForm(part, shortRunning, 3);
  addForm(part, std::string(), 4);
  return fitLine({part}, limit);
}

int labelColumnsOf(const DescribedSnapshot& snapshot, const std::vector<Candidate>& rows,
                   const std::vector<bool>& chosen, int limit, int least) {
  // Rows left out do not widen the column. The cap below applies to least as well: a log line with
  // limit 30 gets 10 label columns, not 14.
  int widest = least;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!chosen[r]) continue;
    widest = std::max(widest, labelColumns(snapshot.phases[rows[r].row.index], rows[r].row.depth));
  }
  return std::min(widest, std::max(kMinLabelColumns, limit / kLabelShare));
}

// The phases' lines, at most budget of them, added to lines.
void addPhaseLines(const DescribedSnapshot& snapshot, const FrameSettings& settings,
                   std::size_t budget, std::vector<std::string>& lines) {
  if (budget == 0) return;
  const int limit = settings.width - 1;
  const std::vector<Candidate> rows = candidates(snapshot);
  std::size_t shownCount = 0;
  std::size_t pending = 0;
  for (const Candidate& candidate : rows) {
    if (candidate.shown == Shown::kBar || candidate.shown == Shown::kState) ++shownCount;
    if (candidate.shown == Shown::kPending) ++pending;
  }
  const bool fits = shownCount + (pending > 0 ? 1 : 0) <= budget;
  const std::vector<bool> chosen = chosenRows(snapshot, rows, fits ? shownCount : budget - 1);

  const int labels = labelColumnsOf(snapshot, rows, chosen, limit, 0);
  std::size_t hiddenBars = 0;
  std::size_t hiddenStates = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Candidate& candidate = rows[r];
    if (candidate.shown != Shown::kBar && candidate.shown != Shown::kState) continue;
    if (!chosen[r]) {
      ++(candidate.shown == Shown::kBar ? hiddenBars : hiddenStates);
      continue;
    }
    const std::size_t index = candidate.row.index;
    const PhaseLineInput input{&snapshot.snapshot.phases[index],
                               &snapshot.phases[index],
                               candidate.row.depth,
                               labels,
                               limit,
                               settings.now};
    lines.push_back(candidate.shown == Shown::kBar ? barLine(input) : stateLine(input));
  }
  if (hiddenBars > 0 || hiddenStates > 0 || pending > 0) {
    lines.push_back(summaryLine(hiddenBars, hiddenStates, pending, limit));
  }
}

// The job's line first, where a reader looks first and where it stays put
// while phases come and go below it; then the phases in the rows left.
std::vector<std::string> liveLines(const DescribedSnapshot& snapshot,
                                   const FrameSettings& settings) {
  std::size_t budget = static_cast<std::size_t>(std::max(1, settings.height - 1));
  std::vector<std::string> lines;
  if (reportsJob(snapshot.snapshot)) {
    lines.push_back(jobLine(snapshot.snapshot, settings.width - 1));
    --budget;
  }
  addPhaseLines(snapshot, settings, budget, lines);
  return lines;
}

std::vector<std::string> logLines(const DescribedSnapshot& snapshot,
                                  const FrameSettings& settings) {
  // A width of 0 or less means no limit, so neither the lines nor the label cap constrain
  // anything.
  const int limit = settings.width > 0 ? settings.width - 1 : std::numeric_limits<int>::max();
  const std::vector<Candidate> rows = candidates(snapshot);
  std::vector<bool> bars(rows.size(), false);
  // Log output has running phases alone, with no summary and no regard to height; when none is
  // running the result is empty.
  for (std::size_t r = 0; r < rows.size(); ++r) bars[r] = rows[r].shown == Shown::kBar;
  const int labels = labelColumnsOf(snapshot, rows, bars, limit, kLogLabelColumns);
  std::vector<std::string> lines;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!bars[r]) continue;
    const std::size_t index = rows[r].row.index;
    lines.push_back(logLine({&snapshot.snapshot.phases[index], &snapshot.phases[index],
                             rows[r].row.depth, labels, limit, settings.now}));
  }
  return lines;
}

}  // namespace

std::vector<std::string> frameLines(const snapshot::DescribedSnapshot& snapshot,
                                    const FrameSettings& settings) {
  if (settings.kind == TerminalKind::kPlain) return logLines(snapshot, settings);
  return liveLines(snapshot, settings);
}

}  // namespace term
}  // namespace vorpa
