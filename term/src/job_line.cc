// SPDX-License-Identifier: MIT
#include "job_line.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "amounts.h"
#include "fitted_line.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/progress.h"
#include "vorpa/snapshot/shorten_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::shortenMiddle;
using snapshot::textColumns;
using snapshot::visibleColumns;

namespace {

using snapshot::Outcome;

// The order in which the line gives its parts up, first to last, after
// the reason; the outcome's word is never given up.
enum Priority {
  kTime = 20,
  kJobWord = 30,
};

// A reason shortened to fewer columns says too little to be shown.
constexpr int kMinReasonColumns = 10;
constexpr int kColonColumns = 2;  // ": "

// "1:02", "in 1:02" or "after 0:03", as the outcome reads; empty when the
// time is not known.
std::string timeText(const snapshot::Snapshot& snapshot) {
  const std::optional<double> seconds = snapshot::jobSeconds(snapshot);
  if (!seconds) return std::string();
  switch (snapshot.job.outcome) {
    case Outcome::kSucceeded:
      return "in " + durationText(*seconds);
    case Outcome::kFailed:
    case Outcome::kAborted:
      return "after " + durationText(*seconds);
    case Outcome::kRunning:
    case Outcome::kUnknown:
      break;
  }
  return durationText(*seconds);
}

bool hasReason(const snapshot::JobReport& job) {
  return !job.reason.empty() &&
         (job.outcome == Outcome::kFailed || job.outcome == Outcome::kAborted);
}

}  // namespace

bool reportsJob(const snapshot::Snapshot& snapshot) {
  return snapshot.job.outcome != Outcome::kUnknown;
}

bool isEnd(Outcome outcome) {
  return outcome == Outcome::kSucceeded || outcome == Outcome::kFailed ||
         outcome == Outcome::kAborted;
}

std::string jobLine(const snapshot::Snapshot& snapshot, int limit) {
  std::vector<LinePart> parts;
  parts.push_back(droppedPart("job", kJobWord, 0));
  parts.push_back(keptPart(snapshot::outcomeName(snapshot.job.outcome)));
  if (std::string time = timeText(snapshot); !time.empty()) {
    parts.push_back(droppedPart(std::move(time), kTime));
  }
  std::string line = fitLine(parts, limit);
  if (!hasReason(snapshot.job)) return line;
  // The reason takes the room the rest leaves, after its colon, or goes
  // with it: shortened as a fill part would be, but with the colon kept.
  const int room = limit - textColumns(line) - kColonColumns;
  if (room < std::min(kMinReasonColumns, visibleColumns(snapshot.job.reason))) return line;
  return line + ": " + shortenMiddle(snapshot.job.reason, room);
}

}  // namespace term
}  // namespace vorpa
