// SPDX-License-Identifier: MIT
// Progress for a log or a pipe: a line for each phase whose status changed,
// and once a second a line for each running phase.

#ifndef VORPA_DEMO_PLAIN_VIEW_H_
#define VORPA_DEMO_PLAIN_VIEW_H_

#include <cstdio>
#include <map>

#include "view/progress_view.h"

namespace demo {

class PlainView : public ProgressView {
 public:
  explicit PlainView(std::FILE* out);
  void show(const JobView& job) override;
  void close(const JobView& job) override;

 private:
  void printChanges(const JobView& job);
  void printLine(const JobView& job, const PhaseRow& row);

  std::FILE* out_;
  PhaseTimes times_;
  std::map<int, int> lastStatus_;  // by position
  double nextTick_ = 1.0;
};

}  // namespace demo

#endif  // VORPA_DEMO_PLAIN_VIEW_H_
