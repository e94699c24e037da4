// SPDX-License-Identifier: MIT
// The chain's phases in the order the view shows them: each child right
// under its parent, however the chain orders them.

#ifndef VORPA_TERM_SRC_PHASE_TREE_H_
#define VORPA_TERM_SRC_PHASE_TREE_H_

#include <cstddef>
#include <vector>

#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace term {

struct TreeRow {
  std::size_t index = 0;  // into Snapshot::phases
  int depth = 0;          // 0 for a phase shown with no parent
  int parentRow = -1;     // the row of its parent, or -1
};

// Every phase once, depth first: a phase, then its children in chain
// order, each with theirs.  A phase whose parent links never end (a loop)
// is shown with no parent.
std::vector<TreeRow> phaseTree(const snapshot::Snapshot& snapshot);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_PHASE_TREE_H_
