// SPDX-License-Identifier: MIT
#include "baseline.h"

#include <algorithm>

#include "phase/link_walk.h"

namespace baseline {

namespace {

// The library's answers when there is no active phase or cursor.
constexpr int kNoCount = -1;
constexpr int kOtherStatus = 5;
constexpr int kOtherId = 19;
// Unlike the constants above, this is no answer but the status value that nearestNotPassedOver()
// climbs past.
constexpr int kPassedOver = 2;

// Returns new int[size], or null when the allocation fails.
int* newIntsOrNull(std::size_t size) noexcept {
  try {
    // The elements start uninitialized, so a caller must write all of them before handing the
    // array out.
    return new int[size];
  } catch (...) {
    return nullptr;
  }
}

// Copies the values from first on into [out, end), stopping at the end of
// either, and fills what the values leave of the array with 0.
template <class Iterator, class Sentinel>
void copyAndFill(Iterator first, Sentinel last, int* out, int* end) noexcept {
  // Testing both ends lets the count and the list disagree: values 7, 8, 9 give 7, 8 in an array
  // of two and 7, 8, 9, 0, 0 in one of five.
  for (; first != last && out != end; ++first) *out++ = *first;
  std::fill(out, end, 0);
}

// Iterates over IntNode values, for copyAndFill().
struct IntNodeIterator {
  const IntNode* node;
  int operator*() const noexcept { return node->value; }
  IntNodeIterator& operator++() noexcept {
    node = node->next;
    return *this;
  }
  // An empty list starts at null and so equals the end at once, which leaves the whole array to
  // the zero fill.
  bool operator!=(std::nullptr_t /*end*/) const noexcept { return node != nullptr; }
};

template <class Node>
void deleteNodes(Node* node) noexcept {
  while (node != nullptr) {
    // The link has to be read before the delete, since it lives in the node being freed.
    Node* next = node->next;
    delete node;
    node = next;
  }
}

void deletePhase(ChainPhase* phase) noexcept {
  deleteNodes(phase->ints);
  deleteNodes(phase->doubles);
  deleteNodes(phase->texts);
  delete phase;
}

// The number of distinct phases the next links reach from start, by the
// library's own counting walk.
std::size_t countChain(ChainPhase* start) noexcept {
  return vorpa::internal::countAlongLinks(start, [](ChainPhase* phase) { return phase->next; });
}

}  // namespace

Registry instance{nullptr};

int activeTotal(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->total : kNoCount;
}
int activeProcessed(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->processed : kNoCount;
}
int activeStatus(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->status : kOtherStatus;
}
// The fallback of 19 lies just outside the 1 to 18 that findInformation() accepts, so it cannot be
// mistaken for an id to query.
int activeId(const Registry& registry) noexcept {
  return registry.active != nullptr ? registry.active->id : kOtherId;
}

void storeTotal(Phase& phase, int total) noexcept { phase.total = total; }
void storeProcessed(Phase& phase, int processed) noexcept { phase.processed = processed; }

bool appendInt(IntList& list, int value) noexcept {
  // Starting before the first element makes an empty list no special case: last stays there and
  // insert_after() links the first node.
  auto last = list.fields.before_begin();
  for (auto node = list.fields.begin(); node != list.fields.end(); ++node) last = node;
  try {
    list.fields.insert_after(last, value);
  } catch (...) {
    return false;
  }
  // An empty list has count -1, so adding one would give 0; the first append sets 1 instead, the
  // next 2.
  list.count = list.count > 0 ? list.count + 1 : 1;
  return true;
}

int* copyOutInts(const IntList& list) noexcept {
  // This also keeps a negative count from turning into a huge size in the cast below.
  if (list.count <= 0) return nullptr;
  const auto size = static_cast<std::size_t>(list.count);
  int* array = newIntsOrNull(size);
  if (array == nullptr) return nullptr;
  copyAndFill(list.fields.begin(), list.fields.end(), array, array + size);
  return array;
}

bool findInformation(const ChainPhase* start, int id, int& count, int*& array) noexcept {
  count = 0;
  array = nullptr;
  if (id < 1 || id > 18) return false;
  const ChainPhase* match = start;
  while (match != nullptr && match->id != id) match = match->next;
  if (match == nullptr) return false;
  if (match->intCount <= 0) {
    // A phase without ints still counts as found, and its count is passed on as it stands, so -1
    // stays -1.
    count = match->intCount;
    return true;
  }
  const auto size = static_cast<std::size_t>(match->intCount);
  array = newIntsOrNull(size);
  // The match still gives true here; count is set after the copy, so it never promises elements
  // that array lacks.
  if (array == nullptr) return true;
  copyAndFill(IntNodeIterator{match->ints}, nullptr, array, array + size);
  count = match->intCount;
  return true;
}

void initializeIteration(ChainRegistry& registry) noexcept { registry.iteration = registry.start; }
bool iterateToNextPhase(ChainRegistry& registry) noexcept {
  // A finished cursor stays null, and further calls keep returning false until
  // initializeIteration() resets it.
  if (registry.iteration == nullptr) return false;
  registry.iteration = registry.iteration->next;
  return registry.iteration != nullptr;
}
int iteratedPhaseId(const ChainRegistry& registry) noexcept {
  return registry.iteration != nullptr ? registry.iteration->id : kOtherId;
}

ChainPhase* nearestNotPassedOver(const ChainPhase* phase) noexcept {
  // The search ignores the status of phase itself, which must not be null.
  ChainPhase* ancestor = phase->parent;
  while (ancestor != nullptr && ancestor->status == kPassedOver) ancestor = ancestor->parent;
  return ancestor;
}

void deleteChain(ChainPhase* start) noexcept {
  for (ChainPhase* phase = start; phase != nullptr;) {
    ChainPhase* next = phase->next;
    deletePhase(phase);
    phase = next;
  }
}

void countThenDeleteChain(ChainPhase* start) noexcept {
  // Counting has to come first, because the walk reads links that the deletes destroy. For A to B
  // to C and back to B the length is 3; the loop then stops with phase at the freed B, without
  // reading it.
  const std::size_t length = countChain(start);
  ChainPhase* phase = start;
  for (std::size_t i = 0; i < length; ++i) {
    ChainPhase* next = phase->next;
    deletePhase(phase);
    phase = next;
  }
}

bool findInformationInArray(const InformationPhase* phases, std::size_t size, int id, int& count,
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
  array = newIntsOrNull(static_cast<std::size_t>(match->count));
  if (array == nullptr) return true;
  // There is no zero fill here, so count must not exceed kFieldsPerPhase, the size of fields.
  std::copy(match->fields, match->fields + match->count, array);
  count = match->count;
  return true;
}

}  // namespace baseline
