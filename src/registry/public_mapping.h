// SPDX-License-Identifier: MIT
// How internal phase ids and statuses are reported to the reporting side.

#ifndef VORPA_SRC_REGISTRY_PUBLIC_MAPPING_H_
#define VORPA_SRC_REGISTRY_PUBLIC_MAPPING_H_

#include <cstdint>

#include "vorpa.h"

namespace vorpa::internal {

inline constexpr Vp_ProgressCallbacks::Id kPublicIds[] = {
    Vp_ProgressCallbacks::kId0,  Vp_ProgressCallbacks::kId1,  Vp_ProgressCallbacks::kId2,
    Vp_ProgressCallbacks::kId3,  Vp_ProgressCallbacks::kId4,  Vp_ProgressCallbacks::kId5,
    Vp_ProgressCallbacks::kId6,  Vp_ProgressCallbacks::kId7,  Vp_ProgressCallbacks::kId8,
    Vp_ProgressCallbacks::kId8,  Vp_ProgressCallbacks::kId8,  Vp_ProgressCallbacks::kId9,
    Vp_ProgressCallbacks::kId10, Vp_ProgressCallbacks::kId11, Vp_ProgressCallbacks::kId12,
    Vp_ProgressCallbacks::kId13, Vp_ProgressCallbacks::kId14, Vp_ProgressCallbacks::kId15,
    Vp_ProgressCallbacks::kId16, Vp_ProgressCallbacks::kId17, Vp_ProgressCallbacks::kId18,
};
inline constexpr std::uint32_t kMappedIds = sizeof kPublicIds / sizeof kPublicIds[0];
static_assert(kMappedIds == 21, "internal ids 0..20 are mapped");

// Internal ids 0..20 map through the table; every other value, negative
// ones included (read as unsigned, they land above it), gives kIdOther.
inline Vp_ProgressCallbacks::Id publicIdOf(Vp_Phase::Enum id) noexcept {
  const auto index = static_cast<std::uint32_t>(id);
  return index < kMappedIds ? kPublicIds[index] : Vp_ProgressCallbacks::kIdOther;
}

// Statuses 0..4 pass unchanged; every other value gives kStatusOther.
inline Vp_ProgressCallbacks::Status publicStatusOf(Vp_Phase::Status status) noexcept {
  constexpr std::uint32_t kPassedStatuses = 5;
  const auto value = static_cast<std::uint32_t>(status);
  return value < kPassedStatuses ? static_cast<Vp_ProgressCallbacks::Status>(value)
                                 : Vp_ProgressCallbacks::kStatusOther;
}

}  // namespace vorpa::internal

#endif  // VORPA_SRC_REGISTRY_PUBLIC_MAPPING_H_
