// SPDX-License-Identifier: MIT
#include "phase_tree.h"

namespace vorpa {
namespace term {
namespace {

// The parent a phase is shown under: its parent, unless following the
// parent links from it comes back round (then none).
std::vector<int> shownParents(const snapshot::Snapshot& snapshot) {
  const std::size_t count = snapshot.phases.size();
  const auto parentOf = [&](int position) {
    const int parent = snapshot.phases[static_cast<std::size_t>(position)].parentPosition;
    return parent >= 0 && static_cast<std::size_t>(parent) < count ? parent : -1;
  };
  std::vector<int> parents(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    int at = static_cast<int>(i);
    std::size_t steps = 0;
    // A chain of n phases reaches a root in fewer than n steps, or never.
    while (at >= 0 && steps <= count) {
      at = parentOf(at);
      ++steps;
    }
    if (at < 0) parents[i] = parentOf(static_cast<int>(i));
  }
  return parents;
}

}  // namespace

std::vector<TreeRow> phaseTree(const snapshot::Snapshot& snapshot) {
  const std::size_t count = snapshot.phases.size();
  const std::vector<int> parents = shownParents(snapshot);
  std::vector<std::vector<std::size_t>> children(count);
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < count; ++i) {
    if (parents[i] < 0) {
      roots.push_back(i);
    } else {
      children[static_cast<std::size_t>(parents[i])].push_back(i);
    }
  }
  std::vector<TreeRow> rows;
  rows.reserve(count);
  // An explicit stack: a chain may nest deeper than the call stack goes.
  struct Pending {
    std::size_t index;
    int depth;
    int parentRow;
  };
  std::vector<Pending> stack;
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.push_back({*root, 0, -1});
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    const int row = static_cast<int>(rows.size());
    rows.push_back({next.index, next.depth, next.parentRow});
    const std::vector<std::size_t>& own = children[next.index];
    for (auto child = own.rbegin(); child != own.rend(); ++child) {
      stack.push_back({*child, next.depth + 1, row});
    }
  }
  return rows;
}

}  // namespace term
}  // namespace vorpa
