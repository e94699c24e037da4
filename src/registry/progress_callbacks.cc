// SPDX-License-Identifier: MIT
#include <climits>
#include <cstddef>

#include "phase/link_walk.h"
#include "phase/phase_access.h"
#include "registry/public_mapping.h"
#include "registry/registry_access.h"
#include "vorpa.h"

using vorpa::internal::PhaseAccess;
using vorpa::internal::publicIdOf;
using vorpa::internal::publicStatusOf;
using vorpa::internal::RegistryAccess;

Vp_ProgressCallbacks::Vp_ProgressCallbacks() noexcept : Vp_ProgressCallbacks(ZeroState{}) {}

// Clears the members but deletes no phase; the chain is freed by clearCallbacksMemory() alone.
Vp_ProgressCallbacks::~Vp_ProgressCallbacks() noexcept { RegistryAccess::writeZeroState(*this); }

// Both registries then point to the same chain, so only one of them may clear it.
Vp_ProgressCallbacks& Vp_ProgressCallbacks::operator=(const Vp_ProgressCallbacks& other) noexcept =
    default;

int Vp_ProgressCallbacks::getNumPhases() noexcept { return numPhases_; }
// Takes no value: each call counts one more phase. It stays at INT_MAX because signed overflow is
// undefined.
void Vp_ProgressCallbacks::setNumPhases() noexcept {
  if (numPhases_ != INT_MAX) ++numPhases_;
}

Vp_Phase* Vp_ProgressCallbacks::getStartingPhase() noexcept { return startingPhase_; }
// These setters neither link phases nor change numPhases_; the caller keeps the chain, its ends
// and the count in step.
void Vp_ProgressCallbacks::setStartingPhase(Vp_Phase* phase) noexcept { startingPhase_ = phase; }
Vp_Phase* Vp_ProgressCallbacks::getLastPhase() noexcept { return lastPhase_; }
void Vp_ProgressCallbacks::setLastPhase(Vp_Phase* phase) noexcept { lastPhase_ = phase; }
Vp_Phase* Vp_ProgressCallbacks::getActivePhase() noexcept { return activePhase_; }
void Vp_ProgressCallbacks::setActivePhase(Vp_Phase* phase) noexcept { activePhase_ = phase; }

// -1 is also the total of a phase that was never given one, so it does not tell whether a phase is
// active.
int Vp_ProgressCallbacks::getTotal() noexcept {
  return activePhase_ != nullptr ? PhaseAccess::total(*activePhase_) : -1;
}
int Vp_ProgressCallbacks::getNumProcessed() noexcept {
  return activePhase_ != nullptr ? PhaseAccess::processed(*activePhase_) : -1;
}
Vp_ProgressCallbacks::Status Vp_ProgressCallbacks::getPhaseStatus() noexcept {
  return activePhase_ != nullptr ? publicStatusOf(PhaseAccess::status(*activePhase_))
                                 : kStatusOther;
}
Vp_ProgressCallbacks::Id Vp_ProgressCallbacks::getPhaseId() noexcept {
  return activePhase_ != nullptr ? publicIdOf(PhaseAccess::id(*activePhase_)) : kIdOther;
}

// Deletes the phases reached by next links from startingPhase_, so each must come from new and be
// used by nobody afterwards. One known only as a parent or as the active phase is not freed.
bool Vp_ProgressCallbacks::clearCallbacksMemory() noexcept {
  // Counting first means a chain that loops back is freed phase by phase
  // without ever touching a freed one.
  const std::size_t chainLength =
      vorpa::internal::countAlongLinks(startingPhase_, vorpa::internal::nextLinkOf);
  Vp_Phase* phase = startingPhase_;
  // For links A to B to C and back to B the count is 3: A, B and C are deleted once each, and the
  // loop ends with phase holding B's old address, unread.
  for (std::size_t i = 0; i < chainLength; ++i) {
    Vp_Phase* next = PhaseAccess::next(*phase);  // before the destructor clears it
    // Must precede the delete, as the destructor does not free the info nodes.
    phase->clearMemory();
    delete phase;
    phase = next;
  }
  // Drops the last, active and iteration pointers too, which may point to phases just deleted.
  RegistryAccess::writeZeroState(*this);
  return true;
}
