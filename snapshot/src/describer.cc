// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/describer.h"

#include <algorithm>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace snapshot {
namespace {

using Callbacks = Vp_ProgressCallbacks;

// Phases that share an id share this name; uniqueIdentity() tells them apart later.
std::string defaultName(const PhaseSnapshot& phase) { return "id" + std::to_string(phase.id); }

// The first entry for status wins; null when there is none. The pointer leads into states, so it
// is good only while that vector lives unchanged.
const StateName* stateOf(const std::vector<StateName>& states, int status) {
  const auto found = std::find_if(states.begin(), states.end(), [status](const StateName& state) {
    return state.status == status;
  });
  return found == states.end() ? nullptr : &*found;
}

// Built once, on first use, and never changed after, so pointers from stateOf() into it stay
// valid.
const std::vector<StateName>& defaultStates() {
  static const std::vector<StateName> states = {
      {Callbacks::kStatus0, "status0", Stage::kUnknown},
      {Callbacks::kStatus1, "running", Stage::kRunning},
      {Callbacks::kStatusPassedOver, "passed_over", Stage::kEnded},
      {Callbacks::kStatusAborted, "aborted", Stage::kEnded},
      {Callbacks::kStatus4, "finished", Stage::kEnded},
      {Callbacks::kStatusOther, "other", Stage::kUnknown}};
  return states;
}

PhaseDescription defaultDescription(const PhaseSnapshot& phase) {
  PhaseDescription description;
  description.name = defaultName(phase);
  if (const StateName* state = stateOf(defaultStates(), phase.status)) {
    description.state = state->name;
    description.stage = state->stage;
  } else {
    // Not a public status; no snapshot of the library holds one.
    description.state = "status" + std::to_string(phase.status);
  }
  // A shift of 0 leaves counts as they are.
  description.unit = {"items", 0};
  return description;
}

}  // namespace

const char* stageName(Stage stage) {
  switch (stage) {
    case Stage::kPending:
      return "pending";
    case Stage::kRunning:
      return "running";
    case Stage::kEnded:
      return "ended";
    case Stage::kUnknown:
      break;
  }
  // Also reached by a value outside the enumeration.
  return "unknown";
}

Describer defaultDescriber() { return {defaultStates(), defaultDescription}; }

// The states to list, each name once: if two statuses are both called "done", only the first entry
// stays. An empty list in the describer means the default states.
std::vector<StateName> describedStates(const Describer& describer) {
  const std::vector<StateName>& given =
      describer.states.empty() ? defaultStates() : describer.states;
  std::vector<StateName> states;
  states.reserve(given.size());
  for (const StateName& state : given) {
    const bool named = std::any_of(states.begin(), states.end(), [&](const StateName& other) {
      return other.name == state.name;
    });
    if (!named) states.push_back(state);
  }
  return states;
}

PhaseDescription describePhase(const Describer& describer, const PhaseSnapshot& phase) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!describer.describe) return defaultDescription(phase);
  PhaseDescription description = describer.describe(phase);
  // Only an empty name is replaced, since identities are built from it; the other fields stay as
  // the describer gave them.
  if (description.name.empty()) description.name = defaultName(phase);
  return description;
}

}  // namespace snapshot
}  // namespace vorpa
