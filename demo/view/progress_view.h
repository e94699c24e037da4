// SPDX-License-Identifier: MIT
// What the reporting thread draws with: a view that is shown the job
// every 100 ms and once more at the end, and helpers both views share.

#ifndef VORPA_DEMO_PROGRESS_VIEW_H_
#define VORPA_DEMO_PROGRESS_VIEW_H_

#include <chrono>
#include <map>
#include <string>

#include "report/job_view.h"

namespace demo {

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void show(const JobView& job) = 0;
  // The job read once more after the working side has stopped.
  virtual void close(const JobView& job) = 0;
};

// Seconds since the reporting side first saw each phase running, from
// which it estimates the time left.
class PhaseTimes {
 public:
  PhaseTimes();
  // Seconds since this view started.
  double now() const;
  // Seconds the phase has been seen running (0 before that).
  double running(const PhaseRow& row);
  // Seconds left: from the count left and the rate the working side
  // reports, else from the share done since the phase was first seen; -1
  // while that cannot be told.
  double left(const PhaseRow& row);

 private:
  std::chrono::steady_clock::time_point start_;
  std::map<int, double> firstSeen_;  // by position
};

// One line: status, percentage, counts, MiB, rate, time left, errors, and
// the file with its control characters shown as escapes.
std::string describePhase(const PhaseRow& row, PhaseTimes& times);

}  // namespace demo

#endif  // VORPA_DEMO_PROGRESS_VIEW_H_
