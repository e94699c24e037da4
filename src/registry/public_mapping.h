// How internal phase ids and statuses are reported to the reporting side.

#ifndef VORPA_SRC_REGISTRY_PUBLIC_MAPPING_H_
#define VORPA_SRC_REGISTRY_PUBLIC_MAPPING_H_

#include "vorpa.h"

namespace vorpa::internal {

// Internal ids 0..20 map through a table; every other value, negative ones
// included, gives kIdOther.
Vp_ProgressCallbacks::Id publicIdOf(Vp_Phase::Enum id) noexcept;

// Statuses 0..4 pass unchanged; every other value gives kStatusOther.
Vp_ProgressCallbacks::Status publicStatusOf(Vp_Phase::Status status) noexcept;

}  // namespace vorpa::internal

#endif  // VORPA_SRC_REGISTRY_PUBLIC_MAPPING_H_
