#include "baseline.h"

#include <algorithm>

namespace baseline {

// The library's answers when there is no active phase.
constexpr int kNoCount = -1;
constexpr int kOtherStatus = 5;
constexpr int kOtherId = 19;

int activeTotal(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->total : kNoCount;
}
int activeProcessed(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->processed : kNoCount;
}
int activeStatus(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->status : kOtherStatus;
}
int activeId(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->id : kOtherId;
}

void storeTotal(Phase& phase, int total) noexcept { phase.total = total; }
void storeProcessed(Phase& phase, int processed) noexcept { phase.processed = processed; }

bool findInformation(const InformationPhase* phases, std::size_t size, int id, int& count,
                     int*& array) noexcept {
  count = 0;
  array = nullptr;
  if (id < 1 || id > 18) return false;
  const InformationPhase* end = phases + size;
  const InformationPhase* match =
      std::find_if(phases, end, [id](const InformationPhase& p) { return p.publicId == id; });
  if (match == end) return false;
  if (match->count <= 0) {
    count = match->count;
    return true;
  }
  // Out of memory answers as the library does: found, count 0, no array.
  try {
    array = new int[static_cast<std::size_t>(match->count)];
  } catch (...) {
    return true;
  }
  std::copy(match->fields, match->fields + match->count, array);
  count = match->count;
  return true;
}

namespace {
template <class Node>
void deleteNodes(Node* node) noexcept {
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}
}  // namespace

void deleteChain(ChainPhase* start) noexcept {
  for (ChainPhase* phase = start; phase != nullptr;) {
    ChainPhase* next = phase->next;
    deleteNodes(phase->ints);
    deleteNodes(phase->doubles);
    deleteNodes(phase->texts);
    delete phase;
    phase = next;
  }
}

}  // namespace baseline
