// SPDX-License-Identifier: MIT
// Walks along one kind of link (next or parent) from a phase without
// allocating, and ends even when the links loop back (Brent's algorithm).

#ifndef VORPA_SRC_PHASE_LINK_WALK_H_
#define VORPA_SRC_PHASE_LINK_WALK_H_

#include <cstddef>

#include "phase/phase_access.h"
#include "vorpa.h"

namespace vorpa {
namespace internal {

// The two kinds of link, as steps for the walks below.
inline Vp_Phase* nextLinkOf(Vp_Phase* phase) noexcept { return PhaseAccess::next(*phase); }
inline Vp_Phase* parentLinkOf(Vp_Phase* phase) noexcept { return PhaseAccess::parent(*phase); }

// Calls accept(p) on each phase reached from start by step(), start first,
// until accept returns true.  Returns that phase, or null when the walk
// reaches a null link or comes back to a phase already passed.  A phase on a
// loop may be offered to accept more than once before the loop is seen.
template <class Step, class Accept>
Vp_Phase* findAlongLinks(Vp_Phase* start, Step step, Accept accept) noexcept {
  if (start == nullptr) return nullptr;
  if (accept(start)) return start;
  Vp_Phase* tortoise = start;
  Vp_Phase* hare = step(start);
  std::size_t power = 1;
  std::size_t length = 1;
  while (hare != nullptr && hare != tortoise) {
    if (accept(hare)) return hare;
    if (length == power) {
      tortoise = hare;
      power *= 2;
      length = 0;
    }
    hare = step(hare);
    ++length;
  }
  return nullptr;
}

// Returns the number of distinct phases reached from start by step(), start
// included: the phases before a null link, or the tail plus the loop.  Walking
// that many steps from start visits each of them exactly once.  Node is
// Vp_Phase in the library; the benchmarks count their plain records with it.
template <class Node, class Step>
std::size_t countAlongLinks(Node* start, Step step) noexcept {
  if (start == nullptr) return 0;
  Node* tortoise = start;
  Node* hare = step(start);
  std::size_t power = 1;
  std::size_t loop = 1;
  std::size_t reached = 1;
  while (hare != tortoise) {
    if (hare == nullptr) return reached;
    if (loop == power) {
      tortoise = hare;
      power *= 2;
      loop = 0;
    }
    hare = step(hare);
    ++loop;
    ++reached;
  }
  // The links loop back: 'loop' phases form the loop.  The tail is the
  // number of steps before a walker 'loop' steps ahead meets one from start.
  Node* ahead = start;
  for (std::size_t i = 0; i < loop; ++i) ahead = step(ahead);
  std::size_t tail = 0;
  for (Node* behind = start; behind != ahead; ++tail) {
    behind = step(behind);
    ahead = step(ahead);
  }
  return tail + loop;
}

}  // namespace internal
}  // namespace vorpa

#endif  // VORPA_SRC_PHASE_LINK_WALK_H_
