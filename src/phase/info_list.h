// SPDX-License-Identifier: MIT
// The logic the three information lists share: the count rule, append,
// copy-out and node release.  A list is a count plus the head of a singly
// linked, append-only chain of nodes with no tail pointer.

#ifndef VORPA_SRC_PHASE_INFO_LIST_H_
#define VORPA_SRC_PHASE_INFO_LIST_H_

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "phase/info_nodes.h"
#include "vorpa.h"

namespace vorpa {
namespace internal {

// A positive k becomes the count.  Otherwise a positive count grows by one,
// staying at INT_MAX, and -1 or 0 becomes 1.
inline int countAfterRule(int count, int k) noexcept {
  if (k > 0) return k;
  if (count > 0) return count == INT_MAX ? INT_MAX : count + 1;
  return 1;
}

// Returns new T[size], or null when the allocation fails.
template <class T>
T* newArrayOrNull(std::size_t size) noexcept {
  try {
    return new T[size];
  } catch (...) {
    return nullptr;
  }
}

// Appends a node holding value at the end of the list and applies the count
// rule.  If the node cannot be allocated, returns false and nothing changes.
template <class Node, class Value>
bool appendField(int& count, Node*& head, Value value) noexcept {
  Node* node = nullptr;
  try {
    node = new Node;
  } catch (...) {
    return false;
  }
  node->setValue(value);
  node->setNext(nullptr);
  if (head == nullptr) {
    head = node;
  } else {
    Node* last = head;
    while (last->getNext() != nullptr) last = last->getNext();
    last->setNext(node);
  }
  count = countAfterRule(count, 0);
  return true;
}

// Element i of a copy-out holds the i-th node's value, or a filler when the
// count names more elements than there are nodes.  Each copy returns false
// only when an allocation fails.
inline bool copyElement(int value, int& element) noexcept {
  element = value;
  return true;
}
inline bool copyElement(double value, double& element) noexcept {
  element = value;
  return true;
}
inline bool copyElement(const char* text, char*& element) noexcept {
  const std::size_t size = std::strlen(text) + 1;
  element = newArrayOrNull<char>(size);
  if (element == nullptr) return false;
  std::memcpy(element, text, size);
  return true;
}

// The filler of each list, chosen by the type of its nodes.
inline int fillerFor(const Vp_IntInfoNode* /*list*/) noexcept { return 0; }
inline double fillerFor(const Vp_DoubleInfoNode* /*list*/) noexcept { return 0.0; }
inline const char* fillerFor(const Vp_StringInfoNode* /*list*/) noexcept { return ""; }

// Returns a new array of exactly count elements in list order, or null when
// count is 0 or less or an allocation fails; a failure leaks nothing.
// It's up to the caller to delete[] the array (and, for texts, each text).
template <class Element, class Node>
Element* copyOutFields(int count, const Node* head) noexcept {
  if (count <= 0) return nullptr;
  const auto size = static_cast<std::size_t>(count);
  Element* array = newArrayOrNull<Element>(size);
  if (array == nullptr) return nullptr;
  Element* const end = array + size;
  Element* out = array;
  // The nodes first, each step checking only for the end of the list and of
  // the array; then fillers for the elements the nodes left.
  const Node* node = head;
  for (; node != nullptr && out != end; node = node->getNext(), ++out) {
    if (!copyElement(node->getValue(), *out)) break;
  }
  // Stopped short of both ends: a copy failed.
  const bool nodesCopied = node == nullptr || out == end;
  if (nodesCopied) {
    for (; out != end; ++out) {
      if (!copyElement(fillerFor(head), *out)) break;
    }
  }
  if (out == end) return array;
  // Only a text copy allocates, so only it can fail: free the texts made so
  // far and the array.
  if constexpr (std::is_same_v<Element, char*>) {
    vorpa::releaseTexts(array, static_cast<int>(out - array));
  }
  return nullptr;
}

// Destroys and frees every node of the list and leaves head null.
template <class Node>
void releaseNodes(Node*& head) noexcept {
  Node* node = head;
  while (node != nullptr) {
    Node* next = node->getNext();
    delete node;
    node = next;
  }
  head = nullptr;
}

}  // namespace internal
}  // namespace vorpa

#endif  // VORPA_SRC_PHASE_INFO_LIST_H_
