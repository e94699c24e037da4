// SPDX-License-Identifier: MIT
// Labels a host gives every phase it exposes, such as its job's name.

#ifndef VORPA_WATCH_LABELS_H_
#define VORPA_WATCH_LABELS_H_

#include <string>
#include <utility>
#include <vector>

namespace vorpa {
namespace watch {

// Name and value pairs, in the order they are shown.
using Labels = std::vector<std::pair<std::string, std::string>>;

// Returns an empty string when labels can be the host's constant labels,
// else what is wrong with the first that cannot.  A name matches
// [a-zA-Z_][a-zA-Z0-9_]*, does not begin with "__" (Prometheus keeps those),
// appears once, and is none of the names the exposition gives itself:
// "phase", "parent", "vorpa_phase_state" and "vorpa_job_state" (the labels
// of the statesets) and "value".  Any value will do; it is escaped where it
// is shown.
std::string checkLabels(const Labels& labels);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_LABELS_H_
