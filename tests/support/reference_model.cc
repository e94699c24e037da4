// SPDX-License-Identifier: MIT
#include "reference_model.h"

#include <algorithm>
#include <climits>

namespace vorpa_model {

// Works out the expected answers on plain numbers and slots. The count and the id and status
// mappings stand alone; an append to a list whose count is -1 gives 1, not 0. World's walks follow
// next or parent links and remember the slots they passed, so a ring of links ends them. assign()
// marks the phase that only shares nodes, and firstKeeperFrom() steps over such phases.
int countAfter(int current, int requested) {
  if (requested > 0) return requested;
  if (current <= 0) return 1;
  return current == INT_MAX ? INT_MAX : current + 1;
}

int publicId(int internalId) {
  if (internalId >= 0 && internalId <= 7) return internalId;
  if (internalId >= 8 && internalId <= 10) return 8;
  if (internalId >= 11 && internalId <= 20) return internalId - 2;
  return 19;
}

int publicStatus(int internalStatus) {
  return internalStatus >= 0 && internalStatus <= 4 ? internalStatus : 5;
}

// The walk begins at the parent, so the slot's own status matters only if a ring leads back to it.
int World::correctPhase(int slot) const {
  std::vector<int> seen;
  for (int ancestor = phase(slot).parent; ancestor != kNoPhase; ancestor = phase(ancestor).parent) {
    if (std::find(seen.begin(), seen.end(), ancestor) != seen.end()) break;
    if (phase(ancestor).status != 2) return ancestor;
    seen.push_back(ancestor);
  }
  return kNoPhase;
}

std::vector<int> World::chainFrom(int start) const {
  std::vector<int> chain;
  for (int slot = start; slot != kNoPhase; slot = phase(slot).next) {
    if (std::find(chain.begin(), chain.end(), slot) != chain.end()) break;
    chain.push_back(slot);
  }
  return chain;
}

// Public ids 0 and 19 are never found, even if a phase in the chain maps to them.
int World::findByPublicId(const Registry& registry, int id) const {
  if (id < 1 || id > 18) return kNoPhase;
  for (int slot : chainFrom(registry.start)) {
    if (publicId(phase(slot).id) == id) return slot;
  }
  return kNoPhase;
}

// The chain is not bridged: with a, b, c linked, unlinking b leaves a with no next.
void World::unlink(int slot) {
  for (auto& other : phases) {
    if (!other) continue;
    if (other->next == slot) other->next = kNoPhase;
    if (other->parent == slot) other->parent = kNoPhase;
  }
  for (Registry& registry : registries) {
    for (int* pointer : {&registry.start, &registry.last, &registry.active, &registry.cursor}) {
      if (*pointer == slot) *pointer = kNoPhase;
    }
  }
}

void World::assign(int target, int source, bool targetKeeps) {
  if (target == source) return;
  Phase& from = phase(source);
  Phase& to = phase(target);
  // This copies sharesNodes too, so a target copied from a sharing source is already marked.
  to = from;
  if (from.sharesNodes) return;  // the copy shares the same nodes, kept elsewhere
  if (!from.hasNodes()) return;  // both list heads are null: nothing is shared
  (targetKeeps ? from : to).sharesNodes = true;
}

int World::firstKeeperFrom(int slot) const {
  std::vector<int> passed;
  while (slot != kNoPhase && phase(slot).sharesNodes) {
    if (std::find(passed.begin(), passed.end(), slot) != passed.end()) return kNoPhase;
    passed.push_back(slot);
    slot = phase(slot).next;
  }
  return slot;
}

}  // namespace vorpa_model
