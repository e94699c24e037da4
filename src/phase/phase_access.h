// SPDX-License-Identifier: MIT
// The library's own reads of a phase, straight from its members, so that
// the registry's queries and the link walks need no call per member.

#ifndef VORPA_SRC_PHASE_PHASE_ACCESS_H_
#define VORPA_SRC_PHASE_PHASE_ACCESS_H_

#include "vorpa.h"

namespace vorpa::internal {

struct PhaseAccess {
  static Vp_Phase::Enum id(const Vp_Phase& p) noexcept { return p.phaseId_; }
  static Vp_Phase::Status status(const Vp_Phase& p) noexcept { return p.phaseStatus_; }
  static int total(const Vp_Phase& p) noexcept { return p.total_; }
  static int processed(const Vp_Phase& p) noexcept { return p.numProcessed_; }
  static Vp_Phase* next(const Vp_Phase& p) noexcept { return p.next_; }
  static Vp_Phase* parent(const Vp_Phase& p) noexcept { return p.parent_; }
  static int intCount(const Vp_Phase& p) noexcept { return p.numIntInfoFields_; }
  static int doubleCount(const Vp_Phase& p) noexcept { return p.numDoubleInfoFields_; }
  static int stringCount(const Vp_Phase& p) noexcept { return p.numStringInfoFields_; }
};

}  // namespace vorpa::internal

#endif  // VORPA_SRC_PHASE_PHASE_ACCESS_H_
