// SPDX-License-Identifier: MIT
// The library's phases and registries beside the model's, slot for slot,
// with the host's duties that keep the two in step: clearing pointers to a
// phase before it is freed, freeing a phase, and tearing a chain down.

#ifndef VORPA_FUZZ_PAIRED_STATE_H_
#define VORPA_FUZZ_PAIRED_STATE_H_

#include <array>
#include <cstddef>

#include "reference_model.h"
#include "vorpa.h"

namespace vorpa_fuzz {

// A phase the pool never made, as slotOf() reports it.
constexpr int kForeignPhase = -2;

class PairedState {
 public:
  // Instance and a registry of the state's own, both in the zero state; no
  // phase yet.
  PairedState();
  ~PairedState() = default;
  PairedState(const PairedState&) = delete;
  PairedState& operator=(const PairedState&) = delete;

  vorpa_model::World& model() { return model_; }
  bool live(int slot) const { return model_.live(slot); }
  // A live phase that keeps its own nodes: the only kind the information
  // operations may be used on.
  bool keeper(int slot) const { return live(slot) && !model_.phase(slot).sharesNodes; }

  Vp_Phase& phase(int slot) { return *phases_[at(slot)]; }
  vorpa_model::Phase& modelPhase(int slot) { return model_.phase(slot); }
  Vp_ProgressCallbacks& registry(int r) { return *registries_[at(r)]; }
  vorpa_model::Registry& modelRegistry(int r) { return model_.registries[at(r)]; }

  // The library's pointer for a slot; null for kNoPhase.
  Vp_Phase* pointerOf(int slot) const;
  // The slot of a pointer the library gave back: kNoPhase for null,
  // kForeignPhase for one the pool never made.
  int slotOf(const Vp_Phase* phase) const;

  // Puts a new phase in an empty slot: Vp_Phase(id), or Vp_Phase() when
  // defaultId is set.
  void create(int slot, bool defaultId, int id);
  // Clears every pointer to the phase, then frees it; its nodes first,
  // unless it only shares another phase's.
  void destroy(int slot);
  // Moves every step of the registry's chain that would enter a phase that
  // shares nodes on to the next phase that keeps its own, then tears the
  // chain down; pointers elsewhere to the freed phases are cleared after.
  void clearCallbacksMemory(int r);

 private:
  static std::size_t at(int index) { return static_cast<std::size_t>(index); }

  // Clears every link and registry pointer to the slot, as a host does
  // before it frees a phase.
  void unlinkEverywhere(int slot);
  // The chain of a teardown may reach only phases that keep their nodes.
  void keepSharersOutOfChain(int r);

  vorpa_model::World model_;
  std::array<Vp_Phase*, vorpa_model::kSlots> phases_{};
  Vp_ProgressCallbacks ownRegistry_;
  std::array<Vp_ProgressCallbacks*, vorpa_model::kRegistries> registries_{};
};

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_PAIRED_STATE_H_
