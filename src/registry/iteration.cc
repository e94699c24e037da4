// SPDX-License-Identifier: MIT
#include "phase/phase_access.h"
#include "registry/phase_information.h"
#include "registry/public_mapping.h"
#include "vorpa.h"

namespace {

// Shared by the three overloads below, which differ only in the list that the array's element type
// selects. False means there is no current phase; an empty list still gives true.
template <class Element>
bool readIteratedInformation(Vp_Phase* cursor, int& count, Element*& array) noexcept {
  count = 0;
  array = nullptr;
  if (cursor == nullptr) return false;
  vorpa::internal::readInformation(*cursor, count, array);
  return true;
}

}  // namespace

Vp_Phase* Vp_ProgressCallbacks::getIterationPhase() noexcept { return iterationPhase_; }
// The cursor is a plain pointer that owns nothing. clearCallbacksMemory() sets it to null together
// with the chain it pointed into.
void Vp_ProgressCallbacks::setIterationPhase(Vp_Phase* phase) noexcept { iterationPhase_ = phase; }
// The cursor lands on the first phase itself, so a caller reads that phase before the first
// iterateToNextPhase().
void Vp_ProgressCallbacks::initializeIteration() noexcept { iterationPhase_ = startingPhase_; }

// On a chain of three phases, calls after initializeIteration() return true, true, false. The
// cursor is then null and further calls keep returning false until it is set again. The end is
// recognized by a null link alone.
bool Vp_ProgressCallbacks::iterateToNextPhase() noexcept {
  if (iterationPhase_ == nullptr) return false;
  iterationPhase_ = vorpa::internal::PhaseAccess::next(*iterationPhase_);
  return iterationPhase_ != nullptr;
}

// kStatusOther also stands for a status with no public counterpart, so it does not prove that the
// iteration is over.
Vp_ProgressCallbacks::Status Vp_ProgressCallbacks::getIteratedPhaseStatus() noexcept {
  return iterationPhase_ != nullptr ? vorpa::internal::publicStatusOf(
                                          vorpa::internal::PhaseAccess::status(*iterationPhase_))
                                    : kStatusOther;
}
Vp_ProgressCallbacks::Id Vp_ProgressCallbacks::getIteratedPhaseId() noexcept {
  return iterationPhase_ != nullptr
             ? vorpa::internal::publicIdOf(vorpa::internal::PhaseAccess::id(*iterationPhase_))
             : kIdOther;
}

bool Vp_ProgressCallbacks::getIteratedPhaseInformation(int& count, int*& array) noexcept {
  return readIteratedInformation(iterationPhase_, count, array);
}
bool Vp_ProgressCallbacks::getIteratedPhaseInformation(int& count, double*& array) noexcept {
  return readIteratedInformation(iterationPhase_, count, array);
}
bool Vp_ProgressCallbacks::getIteratedPhaseInformation(int& count, char**& array) noexcept {
  return readIteratedInformation(iterationPhase_, count, array);
}
