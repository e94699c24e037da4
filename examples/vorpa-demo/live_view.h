// Progress on a terminal: a bar for each running phase, redrawn in place
// with ANSI sequences; top-level phases that ended stay above the bars.

#ifndef VORPA_DEMO_LIVE_VIEW_H_
#define VORPA_DEMO_LIVE_VIEW_H_

#include <cstdio>
#include <set>

#include "progress_view.h"

namespace demo {

class LiveView : public ProgressView {
 public:
  // out must be a terminal.
  explicit LiveView(std::FILE* out);
  ~LiveView() override;
  void show(const Snapshot& snapshot) override;
  void close(const Snapshot& snapshot) override;

 private:
  void draw(const Snapshot& snapshot, bool withBars);
  std::string barLine(const Snapshot& snapshot, const PhaseRow& row, int width);
  int columns() const;

  std::FILE* out_;
  PhaseTimes times_;
  std::set<const Vp_Phase*> ended_;
  int barLines_ = 0;
  bool cursorHidden_ = false;
};

}  // namespace demo

#endif  // VORPA_DEMO_LIVE_VIEW_H_
