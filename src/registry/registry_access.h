// SPDX-License-Identifier: MIT
// The library's own access to a registry's members.

#ifndef VORPA_SRC_REGISTRY_REGISTRY_ACCESS_H_
#define VORPA_SRC_REGISTRY_REGISTRY_ACCESS_H_

#include "vorpa.h"

namespace vorpa::internal {

struct RegistryAccess {
  // Every run-time write of the zero state, by the destructor and by the
  // teardown, goes through here.
  static void writeZeroState(Vp_ProgressCallbacks& r) noexcept {
    r.numPhases_ = 0;
    r.startingPhase_ = nullptr;
    r.lastPhase_ = nullptr;
    r.activePhase_ = nullptr;
    r.iterationPhase_ = nullptr;
  }
};

}  // namespace vorpa::internal

#endif  // VORPA_SRC_REGISTRY_REGISTRY_ACCESS_H_
