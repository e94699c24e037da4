// SPDX-License-Identifier: MIT
// The working side's handle on one phase while it runs: every change is made
// with the demo's mutex held (SerialProgress::locked(); the library takes
// no lock) and is visible to the reporting side at once.
// A phase whose handle goes away before finish() (an interrupt, an
// exception) is aborted, so that no phase is left "running" at the end.

#ifndef VORPA_DEMO_RUNNING_PHASE_H_
#define VORPA_DEMO_RUNNING_PHASE_H_

#include <chrono>
#include <string>

#include "job/phase_plan.h"
#include "job/serial_progress.h"
#include "vorpa.h"

namespace demo {

class RunningPhase {
 public:
  // Makes phase the active one, in status running, with the given total
  // (-1 while unknown), counted in units of 1 << unitShift bytes (0 for a
  // phase that counts files), and nothing processed yet; currentPath, if
  // any, is published with it, so that a view tells a new file's phase from
  // its siblings before its first report.
  RunningPhase(SerialProgress& progress, Vp_Phase* phase, int total, int unitShift = 0,
               std::string currentPath = {});
  // Aborts the phase unless finish() ran: setAbortInfo(), then the last
  // information published again, so that its files, errors, MiB and unit
  // stay readable beside the aborted status.
  ~RunningPhase();
  RunningPhase(const RunningPhase&) = delete;
  RunningPhase& operator=(const RunningPhase&) = delete;

  // Sets the processed count and replaces the information; info's rate and
  // seconds are worked out here: the seconds since the start, and per
  // second of them what rateAmount() (job/units.h) says is done: files for
  // scan, MiB for the hashing phases, nothing for manifest.
  void update(int processed, PhaseInfo info);
  // Sets a total that was unknown at the start.
  void setTotal(int total);
  // As update(), then status finished; the parent phase, if any, becomes
  // the active one again.
  void finish(int processed, const PhaseInfo& info);

  // Wall time since the constructor ran.
  double seconds() const;

 private:
  SerialProgress& progress_;
  Vp_Phase* phase_;
  int id_;  // the phase's id, read once, so that update() needs no extra call
  std::chrono::steady_clock::time_point start_;
  PhaseInfo last_;  // what the phase's lists hold now
  bool finished_ = false;
};

}  // namespace demo

#endif  // VORPA_DEMO_RUNNING_PHASE_H_
