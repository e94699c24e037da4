// SPDX-License-Identifier: MIT
// Progress for a log, a pipe or a dumb terminal: a line when a phase
// changes its state or the job ends, and now and then a line for each
// running phase, each with no escape code, so that the output reads well
// where it is kept.

#ifndef VORPA_TERM_SRC_PLAIN_LOG_H_
#define VORPA_TERM_SRC_PLAIN_LOG_H_

#include <string>
#include <unordered_map>

#include "vorpa/snapshot/described.h"

namespace vorpa {
namespace term {

class PlainLog {
 public:
  // A line for every running phase once every `period` seconds (at least
  // 0.1).
  explicit PlainLog(double period);

  // The lines to write for snapshot, seconds after the view began: one
  // for each phase whose state is not the one it had at the last call
  // (on its first sight, unless it is pending); then the job's line
  // (jobLine(): "job failed after 0:03: reason") when its outcome is an
  // end that the last call did not see, so once for the end however many
  // calls show it (and never for a snapshot with no job); then, once
  // period has passed since the last such report, one for every running
  // phase.
  // Each line begins with the seconds ("   12.3s ") and ends with a
  // newline.  width: the terminal's columns, or 0 or less for no limit.
  std::string next(const snapshot::DescribedSnapshot& snapshot, double seconds, int width);

  // The lines of the phases whose state changed and of the job's end, and
  // no report: for the last snapshot.
  std::string last(const snapshot::DescribedSnapshot& snapshot, double seconds, int width);

 private:
  std::string changes(const snapshot::DescribedSnapshot& snapshot, double seconds, int width);

  double period_;
  double nextReport_;
  std::unordered_map<std::string, std::string> states_;         // by identity
  snapshot::Outcome jobOutcome_ = snapshot::Outcome::kUnknown;  // at the last call
};

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_PLAIN_LOG_H_
