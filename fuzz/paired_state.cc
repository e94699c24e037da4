// SPDX-License-Identifier: MIT
#include "paired_state.h"

#include <vector>

#include "answer_checks.h"

namespace vorpa_fuzz {

using vorpa_model::kNoPhase;
using vorpa_model::kRegistries;
using vorpa_model::kSlots;

PairedState::PairedState() {
  // Instance outlives this object, so whatever one input leaves in it is there for the next.
  registries_[0] = &Vp_ProgressCallbacks::Instance;
  registries_[1] = &ownRegistry_;
}

Vp_Phase* PairedState::pointerOf(int slot) const {
  return slot == kNoPhase ? nullptr : phases_[at(slot)];
}

// Compares addresses and never reads through the pointer.
int PairedState::slotOf(const Vp_Phase* phase) const {
  if (phase == nullptr) return kNoPhase;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (phases_[at(slot)] == phase) return slot;
  }
  return kForeignPhase;
}

// The slot must be empty, or the pointer to its former phase is lost.
void PairedState::create(int slot, bool defaultId, int id) {
  phases_[at(slot)] = defaultId ? new Vp_Phase() : new Vp_Phase(static_cast<Vp_Phase::Enum>(id));
  model_.phases[at(slot)].emplace(defaultId ? static_cast<int>(Vp_Phase::kPhaseDefault) : id);
}

void PairedState::destroy(int slot) {
  // Links go first; otherwise other phases and the registries would keep pointing at the deleted
  // phase.
  unlinkEverywhere(slot);
  // Nodes a phase only shares are another's to free.
  if (!modelPhase(slot).sharesNodes)
    checkBool("clearMemory result", phase(slot).clearMemory(), true);
  delete phases_[at(slot)];
  phases_[at(slot)] = nullptr;
  model_.phases[at(slot)].reset();
}

void PairedState::clearCallbacksMemory(int r) {
  keepSharersOutOfChain(r);
  // The chain is noted before the call, because the library frees its phases and the model's start
  // is then reset. The slots are therefore only emptied below, not deleted.
  const std::vector<int> chain = model_.chainFrom(modelRegistry(r).start);
  checkBool("clearCallbacksMemory result", registry(r).clearCallbacksMemory(), true);
  modelRegistry(r) = vorpa_model::Registry();
  for (int slot : chain) {
    phases_[at(slot)] = nullptr;
    model_.phases[at(slot)].reset();
  }
  // A second loop, because unlinkEverywhere writes to live phases. If slot 1 had slot 0 as its
  // parent, unlinking 0 before slot 1 is emptied would write to a freed phase.
  for (int slot : chain) unlinkEverywhere(slot);
}

void PairedState::unlinkEverywhere(int slot) {
  for (int other = 0; other < kSlots; ++other) {
    if (!live(other)) continue;
    if (modelPhase(other).next == slot) phase(other).setNext(nullptr);
    if (modelPhase(other).parent == slot) phase(other).setParentPhase(nullptr);
  }
  for (int r = 0; r < kRegistries; ++r) {
    const vorpa_model::Registry& m = modelRegistry(r);
    if (m.start == slot) registry(r).setStartingPhase(nullptr);
    if (m.last == slot) registry(r).setLastPhase(nullptr);
    if (m.active == slot) registry(r).setActivePhase(nullptr);
    if (m.cursor == slot) registry(r).setIterationPhase(nullptr);
  }
  // The model is updated last, since the tests above read its links to find which library pointers
  // to clear.
  model_.unlink(slot);
}

// Following the links from a phase of the chain never leaves the chain, so
// once the start and each of the chain's keepers skip the sharers, the new
// walk reaches keepers only.
void PairedState::keepSharersOutOfChain(int r) {
  vorpa_model::Registry& m = modelRegistry(r);
  // Taken before the start moves, so it still holds the sharers and what lies behind them.
  const std::vector<int> chain = model_.chainFrom(m.start);
  const int start = model_.firstKeeperFrom(m.start);
  if (start != m.start) {
    registry(r).setStartingPhase(pointerOf(start));
    m.start = start;
  }
  for (int slot : chain) {
    vorpa_model::Phase& link = modelPhase(slot);
    // A sharer keeps its own next, as the new chain passes it by. With 0 to 1 to 2 and 1 sharing,
    // slot 0 is linked to 2 and slot 1 is left alone.
    if (link.sharesNodes) continue;
    const int next = model_.firstKeeperFrom(link.next);
    if (next == link.next) continue;
    phase(slot).setNext(pointerOf(next));
    link.next = next;
  }
}

}  // namespace vorpa_fuzz
