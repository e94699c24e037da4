// SPDX-License-Identifier: MIT
#include "view/plain_view.h"

#include "job/phase_plan.h"
#include "report/format.h"
#include "report/phase_text.h"

namespace demo {

// Prints progress as plain appended lines: status changes on each call, running phases when a
// one-second tick is due. Both paths share printLine(), and lastStatus_ remembers what was already
// reported.
PlainView::PlainView(std::FILE* out) : out_(out) {}

void PlainView::printLine(const JobView& job, const PhaseRow& row) {
  std::fprintf(out_, "%7.1fs %-14s %s\n", times_.now(), indentedName(job, row).c_str(),
               describePhase(row, times_).c_str());
}

void PlainView::printChanges(const JobView& job) {
  for (const PhaseRow& row : job.phases) {
    const auto last = lastStatus_.find(row.position);
    const int before =
        last == lastStatus_.end() ? Vp_ProgressCallbacks::kStatusOther : last->second;
    if (row.status != before) printLine(job, row);
    lastStatus_[row.position] = row.status;
  }
}

void PlainView::show(const JobView& job) {
  printChanges(job);
  if (times_.now() < nextTick_) return;
  // Advances by a fixed step, not from now(), so a late call does not shift later ticks.
  nextTick_ += 1.0;
  for (const PhaseRow& row : job.activeLine()) {
    if (row.status == kRunning) printLine(job, row);
  }
  std::fflush(out_);
}

void PlainView::close(const JobView& job) {
  printChanges(job);
  std::fflush(out_);
}

}  // namespace demo
