// SPDX-License-Identifier: MIT
// The frames of the live view: each one the whole text that takes the
// terminal from the previous frame to the next, so that it can be written
// at once.

#ifndef VORPA_DEMO_LIVE_FRAME_H_
#define VORPA_DEMO_LIVE_FRAME_H_

#include <set>
#include <string>

#include "report/job_view.h"
#include "view/progress_view.h"

namespace demo {

class LiveFrames {
 public:
  // Moves the cursor back over the bars of the previous frame and clears
  // them, adds a line for each top-level phase that ended since, then,
  // with bars, a bar line for each running phase of the active line.  No
  // line is wider than width - 1 columns.
  std::string next(const JobView& job, bool withBars, int width);

  // For a terminal that no longer shows the last frame where it was (the
  // shell wrote below it while the process was stopped): the next frame
  // moves the cursor nowhere and draws every line again from the cursor's
  // line on, the ended phases' too.
  void startOver();

 private:
  std::string barLine(const JobView& job, const PhaseRow& row, int width);

  PhaseTimes times_;
  std::set<int> ended_;  // positions
  int barLines_ = 0;
};

}  // namespace demo

#endif  // VORPA_DEMO_LIVE_FRAME_H_
