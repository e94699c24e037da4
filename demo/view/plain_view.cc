#include "view/plain_view.h"

#include "job/phase_plan.h"
#include "report/format.h"

namespace demo {

PlainView::PlainView(std::FILE* out) : out_(out) {}

void PlainView::printLine(const Snapshot& snapshot, const PhaseRow& row) {
  std::fprintf(out_, "%7.1fs %-14s %s\n", times_.now(), indentedName(snapshot, row).c_str(),
               describePhase(row, times_).c_str());
}

void PlainView::printChanges(const Snapshot& snapshot) {
  for (const PhaseRow& row : snapshot.phases) {
    const auto last = lastStatus_.find(row.position);
    const int before =
        last == lastStatus_.end() ? Vp_ProgressCallbacks::kStatusOther : last->second;
    if (row.status != before) printLine(snapshot, row);
    lastStatus_[row.position] = row.status;
  }
}

void PlainView::show(const Snapshot& snapshot) {
  printChanges(snapshot);
  if (times_.now() < nextTick_) return;
  nextTick_ += 1.0;
  for (const PhaseRow& row : snapshot.activeLine()) {
    if (row.status == kRunning) printLine(snapshot, row);
  }
  std::fflush(out_);
}

void PlainView::close(const Snapshot& snapshot) {
  printChanges(snapshot);
  std::fflush(out_);
}

}  // namespace demo
