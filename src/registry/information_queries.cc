// SPDX-License-Identifier: MIT
#include <cstdint>

#include "phase/link_walk.h"
#include "phase/phase_access.h"
#include "registry/phase_information.h"
#include "registry/public_mapping.h"
#include "vorpa.h"

namespace {

// One unsigned subtraction checks both ends of the range: id 1 gives 0 and id 18 gives 17, which
// pass, while id 0 wraps to 4294967295 and is refused.
constexpr std::uint32_t kFirstQueryableId = 1;
constexpr std::uint32_t kLastQueryableId = 18;

template <class Element>
bool findInformation(Vp_Phase* startingPhase, Vp_ProgressCallbacks::Id id, int& count,
                     Element*& array) noexcept {
  // Cleared before any return, both for the callers of a failed query and because
  // readInformation() requires it.
  count = 0;
  array = nullptr;
  // Unsigned, so that negative ids fall outside the range too.
  if (static_cast<std::uint32_t>(id) - kFirstQueryableId > kLastQueryableId - kFirstQueryableId) {
    return false;
  }
  // Internal ids 8, 9 and 10 share one public id, so the first of them in chain order answers for
  // all.
  Vp_Phase* match = vorpa::internal::findAlongLinks(
      startingPhase, vorpa::internal::nextLinkOf, [id](Vp_Phase* p) noexcept {
        return vorpa::internal::publicIdOf(vorpa::internal::PhaseAccess::id(*p)) == id;
      });
  if (match == nullptr) return false;
  vorpa::internal::readInformation(*match, count, array);
  // True means that a phase was found, not that it has data: count may still be 0 or negative,
  // with a null array.
  return true;
}

}  // namespace

bool Vp_ProgressCallbacks::getInformation(Id id, int& count, int*& array) noexcept {
  return findInformation(startingPhase_, id, count, array);
}
bool Vp_ProgressCallbacks::getInformation(Id id, int& count, double*& array) noexcept {
  return findInformation(startingPhase_, id, count, array);
}
bool Vp_ProgressCallbacks::getInformation(Id id, int& count, char**& array) noexcept {
  return findInformation(startingPhase_, id, count, array);
}
