// SPDX-License-Identifier: MIT
// What the library must answer, worked out on plain values.  Phases live in
// numbered slots and refer to each other by slot number; nothing here calls
// into the library, so a test or the fuzz target can hold the two side by
// side.

#ifndef VORPA_TESTS_SUPPORT_REFERENCE_MODEL_H_
#define VORPA_TESTS_SUPPORT_REFERENCE_MODEL_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpa_model {

constexpr int kNoPhase = -1;
constexpr int kSlots = 6;
constexpr int kRegistries = 2;
// The library keeps at most this many characters of an appended text.
constexpr std::size_t kMaxTextLength = 255;

// The count after a count setter is given `requested` (an append gives 0).
int countAfter(int current, int requested);

int publicId(int internalId);
int publicStatus(int internalStatus);

// What a list keeps of an appended value: a text is cut to its first
// kMaxTextLength characters, any other value is kept as it is.  Cutting a
// text allocates nothing.
inline int storedValue(int value) { return value; }
inline double storedValue(double value) { return value; }
inline std::string storedValue(std::string text) {
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
  return text;
}

// One information list: its count and the values its nodes hold.
template <class T>
struct List {
  int count = -1;
  std::vector<T> values;

  // Allocates nothing when `values` has room, so that a caller counting the
  // library's allocations can keep its model up to date between them.
  void append(T value) {
    values.push_back(storedValue(std::move(value)));
    count = countAfter(count, 0);
  }
  void setCount(int requested) { count = countAfter(count, requested); }
  // No values and a count of 0: what a reset leaves.
  void clear() {
    values.clear();
    count = 0;
  }
  // No values and a count of -1: a list never written, or one freed.
  void forget() {
    values.clear();
    count = -1;
  }
  // Element i of a copy-out: the i-th value, or a value-initialized filler
  // past the last node.  Allocates nothing.
  const T& element(int i) const {
    static const T filler{};
    const auto index = static_cast<std::size_t>(i);
    return index < values.size() ? values[index] : filler;
  }
  // Exactly `count` elements; none for a count of 0 or less.
  std::vector<T> copyOut() const {
    std::vector<T> copy;
    for (int i = 0; i < count; ++i) copy.push_back(element(i));
    return copy;
  }
};

struct Phase {
  int id = 21;
  int status = 5;
  int total = -1;
  int processed = -1;
  int next = kNoPhase;
  int parent = kNoPhase;
  List<int> ints;
  List<double> doubles;
  List<std::string> texts;
  // After a copy assignment two phases' list heads name the same nodes, and
  // only one of them keeps those nodes.  The other one shares them: its
  // counts are its own and stay as they were copied, but its lists are no
  // longer its own to read, change or free (the nodes may since have been
  // freed or lengthened by the keeper), and no teardown may clear it.
  bool sharesNodes = false;

  explicit Phase(int phaseId) : id(phaseId) {}
  std::size_t nodeCount() const {
    return ints.values.size() + doubles.values.size() + texts.values.size();
  }
  bool hasNodes() const { return nodeCount() != 0; }
  void resetInts() {
    ints.clear();
    for (int value : {-1, total, processed}) ints.append(value);
  }
  void abort() {
    resetInts();
    doubles.clear();
    texts.clear();
    status = 3;
  }
  void clearMemory() {
    ints.forget();
    doubles.forget();
    texts.forget();
  }
};

struct Registry {
  int numPhases = 0;
  int start = kNoPhase;
  int last = kNoPhase;
  int active = kNoPhase;
  int cursor = kNoPhase;
};

// Which of the three lists an operation reads or writes.
enum class ListKind { kInt, kDouble, kText };
constexpr int kListKinds = 3;

struct World {
  std::array<std::optional<Phase>, kSlots> phases;
  std::array<Registry, kRegistries> registries;

  bool live(int slot) const {
    return slot >= 0 && slot < kSlots && phases[static_cast<std::size_t>(slot)].has_value();
  }
  Phase& phase(int slot) { return *phases[static_cast<std::size_t>(slot)]; }
  const Phase& phase(int slot) const { return *phases[static_cast<std::size_t>(slot)]; }

  // The nearest ancestor of `slot` not passed over (status 2), or kNoPhase.
  int correctPhase(int slot) const;
  // The distinct phases the next links reach from `start`, in walk order.
  std::vector<int> chainFrom(int start) const;
  // The first phase of the registry's chain with the given public id, or
  // kNoPhase.
  int findByPublicId(const Registry& registry, int id) const;
  // Every link and registry pointer that names `slot` becomes null.
  void unlink(int slot);

  // The phase at `target` takes every member of the one at `source`.  If the
  // two now name the same nodes, the one that does not keep them (the source
  // if targetKeeps, else the target; always the target when the source only
  // shares) is marked as sharing them.
  // REQUIRES: a target that is not the source holds no nodes of its own.
  void assign(int target, int source, bool targetKeeps);
  // `slot` if it is null or keeps its own nodes; else the first phase along
  // the next links from it that does, or kNoPhase if the links end or loop
  // back first.
  int firstKeeperFrom(int slot) const;
};

}  // namespace vorpa_model

#endif  // VORPA_TESTS_SUPPORT_REFERENCE_MODEL_H_
