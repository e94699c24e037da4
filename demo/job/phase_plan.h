// SPDX-License-Identifier: MIT
// What the demo's phases mean: their ids, the statuses it uses and the
// layout of the information it attaches to each of them.  What they count
// is in job/units.h.

#ifndef VORPA_DEMO_PHASE_PLAN_H_
#define VORPA_DEMO_PHASE_PLAN_H_

#include <string>
#include <vector>

#include "vorpa.h"

namespace demo {

// Internal ids 1..6 keep their number as public ids, so the reporting side
// can name a phase from the id it reads back.
constexpr Vp_Phase::Enum kScanId = Vp_Phase::kPhase1;
constexpr Vp_Phase::Enum kHashId = Vp_Phase::kPhase2;
constexpr Vp_Phase::Enum kVerifyId = Vp_Phase::kPhase3;
constexpr Vp_Phase::Enum kManifestId = Vp_Phase::kPhase4;
constexpr Vp_Phase::Enum kHashFileId = Vp_Phase::kPhase5;    // nested in hash
constexpr Vp_Phase::Enum kVerifyFileId = Vp_Phase::kPhase6;  // nested in verify

// The library gives meaning only to "passed over", "aborted" and the initial
// status; the demo uses two of the free values for running and finished.
constexpr Vp_Phase::Status kRunning = Vp_Phase::kStatus1;
constexpr Vp_Phase::Status kFinished = Vp_Phase::kStatus4;

// Phase name for a public (or, for 1..6, internal) id: "scan", "hash", ...
const char* phaseName(int id);
// "pending", "running", "finished", "aborted" or the number itself.
std::string statusName(int status);

// The information a phase carries while it runs.  Each update replaces it
// whole: the lists are reset and appended again.
struct PhaseInfo {
  int filesDone = 0;
  int errors = 0;
  // The hashing phases count their total and processed count in units of
  // 1 << unitShift bytes (job/units.h); 0 for the phases that count files.
  int unitShift = 0;
  double mibDone = 0.0;
  // Per second, in rateUnit(id) (job/units.h); 0 for a phase that has no
  // rate.
  double rate = 0.0;
  std::string currentPath;
  // Wall time since the phase started, by RunningPhase's own clock; at
  // its end, the phase's whole time.
  double seconds = 0.0;
};

// Writes info into phase's lists.  The int reset refills the list with -1,
// total and processed, so filesDone, errors and unitShift land at indexes
// 3, 4 and 5; the doubles are mibDone, rate and seconds.
// REQUIRES: the caller holds the demo's mutex (SerialProgress::locked()):
// the library takes no lock, and the reporting side reads these lists.
void publish(Vp_Phase& phase, const PhaseInfo& info);

// Reads back what publish() wrote; hasInfo is false for lists that hold no
// such fields (a phase never run, or one that got abort information).
struct DecodedInfo {
  bool hasInfo = false;
  PhaseInfo info;
};
DecodedInfo decodeInfo(const std::vector<int>& ints, const std::vector<double>& doubles,
                       const std::vector<std::string>& texts);

}  // namespace demo

#endif  // VORPA_DEMO_PHASE_PLAN_H_
