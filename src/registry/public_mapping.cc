/*
 * Turns a phase's internal id and status into the values that the registry's queries return. Ids
 * go through a table, since several share one public id; statuses keep their number. Both
 * conversions are stateless, and a value out of range yields an "other" result instead of an
 * error.
 */
#include "registry/public_mapping.h"

#include <cstdint>

namespace vorpa::internal {

namespace {
using Id = Vp_ProgressCallbacks::Id;
using Status = Vp_ProgressCallbacks::Status;

// The position is the internal id. Positions 8, 9 and 10 all hold kId8, so from there on the names
// lag by two: 11 gives kId9 and 20 gives kId18.
constexpr Id kPublicIds[] = {
    Vp_ProgressCallbacks::kId0,  Vp_ProgressCallbacks::kId1,  Vp_ProgressCallbacks::kId2,
    Vp_ProgressCallbacks::kId3,  Vp_ProgressCallbacks::kId4,  Vp_ProgressCallbacks::kId5,
    Vp_ProgressCallbacks::kId6,  Vp_ProgressCallbacks::kId7,  Vp_ProgressCallbacks::kId8,
    Vp_ProgressCallbacks::kId8,  Vp_ProgressCallbacks::kId8,  Vp_ProgressCallbacks::kId9,
    Vp_ProgressCallbacks::kId10, Vp_ProgressCallbacks::kId11, Vp_ProgressCallbacks::kId12,
    Vp_ProgressCallbacks::kId13, Vp_ProgressCallbacks::kId14, Vp_ProgressCallbacks::kId15,
    Vp_ProgressCallbacks::kId16, Vp_ProgressCallbacks::kId17, Vp_ProgressCallbacks::kId18,
};
constexpr std::uint32_t kMappedIds = sizeof kPublicIds / sizeof kPublicIds[0];
static_assert(kMappedIds == 21, "internal ids 0..20 are mapped");

// The cast below relies on both enums giving these statuses the same numbers.
constexpr std::uint32_t kPassedStatuses = 5;  // 0..4
}  // namespace

Id publicIdOf(Vp_Phase::Enum id) noexcept {
  // Read as unsigned, so that every negative id lands above the table.
  const auto index = static_cast<std::uint32_t>(id);
  return index < kMappedIds ? kPublicIds[index] : Vp_ProgressCallbacks::kIdOther;
}

Status publicStatusOf(Vp_Phase::Status status) noexcept {
  const auto value = static_cast<std::uint32_t>(status);
  return value < kPassedStatuses ? static_cast<Status>(value) : Vp_ProgressCallbacks::kStatusOther;
}

}  // namespace vorpa::internal
