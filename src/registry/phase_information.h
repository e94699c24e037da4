// SPDX-License-Identifier: MIT
// Reading one information list of a phase into the outputs that the
// registry's queries share, whatever the element type.

#ifndef VORPA_SRC_REGISTRY_PHASE_INFORMATION_H_
#define VORPA_SRC_REGISTRY_PHASE_INFORMATION_H_

#include "phase/phase_access.h"
#include "vorpa.h"

namespace vorpa::internal {

template <class Element>
struct InformationList;

template <>
struct InformationList<int> {
  static int count(Vp_Phase& p) noexcept { return PhaseAccess::intCount(p); }
  static int* copy(Vp_Phase& p) noexcept { return p.getIntFieldsOfInfo(); }
};
template <>
struct InformationList<double> {
  static int count(Vp_Phase& p) noexcept { return PhaseAccess::doubleCount(p); }
  static double* copy(Vp_Phase& p) noexcept { return p.getDoubleFieldsOfInfo(); }
};
template <>
struct InformationList<char*> {
  static int count(Vp_Phase& p) noexcept { return PhaseAccess::stringCount(p); }
  static char** copy(Vp_Phase& p) noexcept { return p.getStringFieldsOfInfo(); }
};

// Writes phase's count of the list to count and, for a positive count, a new
// copy of the list to array.  A copy that fails for lack of memory leaves
// count 0 and array null, so that a positive count always comes with an array.
// REQUIRES: count is 0 and array null on entry.
template <class Element>
void readInformation(Vp_Phase& phase, int& count, Element*& array) noexcept {
  const int listCount = InformationList<Element>::count(phase);
  if (listCount <= 0) {
    count = listCount;
    return;
  }
  array = InformationList<Element>::copy(phase);
  if (array != nullptr) count = listCount;
}

}  // namespace vorpa::internal

#endif  // VORPA_SRC_REGISTRY_PHASE_INFORMATION_H_
