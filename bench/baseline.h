// SPDX-License-Identifier: MIT
// The limits the library's operations are measured against: plain structs
// and plain functions in a shared library of their own, vorpa-bench-baseline,
// built the way libvorpa is.  A call to one of them goes through the PLT
// and cannot be inlined, as a call into the library does, so each pair of
// figures differs only in the work behind the call.

#ifndef VORPA_BENCH_BASELINE_H_
#define VORPA_BENCH_BASELINE_H_

#include <cstddef>
#include <forward_list>

#if defined(__GNUC__) || defined(__clang__)
#define BASELINE_EXPORT __attribute__((visibility("default")))
#else
#define BASELINE_EXPORT
#endif

namespace baseline {

// ---- Reads of the active phase and updates by the working side ----------

struct Phase {
  int id;
  int status;
  int total;
  int processed;
};

// A registry of the library's shape as far as the reads go: the reads load
// the active phase from it, then the member.
struct Registry {
  Phase* active;
};

// The process's registry, a global of this library as Instance is of
// libvorpa.
extern BASELINE_EXPORT Registry instance;

// Each reads one member of the active phase, or gives the library's answer
// for no active phase.
BASELINE_EXPORT int activeTotal(const Registry& registry) noexcept;
BASELINE_EXPORT int activeProcessed(const Registry& registry) noexcept;
BASELINE_EXPORT int activeStatus(const Registry& registry) noexcept;
BASELINE_EXPORT int activeId(const Registry& registry) noexcept;

BASELINE_EXPORT void storeTotal(Phase& phase, int total) noexcept;
BASELINE_EXPORT void storeProcessed(Phase& phase, int processed) noexcept;

// ---- An information list -------------------------------------------------

// A list of individually allocated nodes with its count beside it, as a
// phase keeps its ints: std::forward_list's nodes are the size of the
// library's int nodes.
struct IntList {
  int count = -1;
  std::forward_list<int> fields;
};

// Walks to the last node and links a new one after it; raises the count by
// one.  Returns false, changing nothing, when the node cannot be allocated.
BASELINE_EXPORT bool appendInt(IntList& list, int value) noexcept;

// A new int[count] holding the list in order, the elements past its end 0;
// null for a count of 0 or less or when memory runs out.
BASELINE_EXPORT int* copyOutInts(const IntList& list) noexcept;

// ---- A chain of phases ---------------------------------------------------

// The same sizes as the library's phase and information nodes, linked the
// same way, so that walking and freeing them does the same memory and
// allocator work.
struct IntNode {
  int value;
  IntNode* next;
};
struct DoubleNode {
  double value;
  DoubleNode* next;
};
struct TextNode {
  char text[256];
  TextNode* next;
};
struct ChainPhase {
  int id;  // the public id: nothing to map
  int status;
  int total;
  int processed;
  int intCount;
  int doubleCount;
  int textCount;
  IntNode* ints;
  DoubleNode* doubles;
  TextNode* texts;
  ChainPhase* next;
  ChainPhase* parent;
};

// Walks the next links from start to the first phase with the id and hands
// out a new copy of its ints, with the library's outputs: false for an id
// outside 1..18 or no match; count 0 and no array when memory runs out.
// Caller should delete[] the array.
BASELINE_EXPORT bool findInformation(const ChainPhase* start, int id, int& count,
                                     int*& array) noexcept;

// A cursor over a chain, with the library's calls.
struct ChainRegistry {
  ChainPhase* start;
  ChainPhase* iteration;
};
BASELINE_EXPORT void initializeIteration(ChainRegistry& registry) noexcept;
BASELINE_EXPORT bool iterateToNextPhase(ChainRegistry& registry) noexcept;
// The id under the cursor, 19 for none.
BASELINE_EXPORT int iteratedPhaseId(const ChainRegistry& registry) noexcept;

// The nearest ancestor of phase, from its parent on, whose status is not 2
// (passed over), or null.
BASELINE_EXPORT ChainPhase* nearestNotPassedOver(const ChainPhase* phase) noexcept;

// Deletes every phase the next links reach from start, each after its nodes.
BASELINE_EXPORT void deleteChain(ChainPhase* start) noexcept;

// As deleteChain, after first counting the distinct phases the next links
// reach (Brent's algorithm, as the library counts them) and then deleting
// exactly that many: the price of ending on a chain that loops back.
BASELINE_EXPORT void countThenDeleteChain(ChainPhase* start) noexcept;

// ---- Context: the same information in an array ---------------------------

constexpr int kFieldsPerPhase = 4;

struct InformationPhase {
  int publicId;
  int count;
  int fields[kFieldsPerPhase];
};

// Scans phases[0..size) for the first with publicId == id and hands out a
// new copy of its fields, with the outputs of findInformation().
BASELINE_EXPORT bool findInformationInArray(const InformationPhase* phases, std::size_t size,
                                            int id, int& count, int*& array) noexcept;

}  // namespace baseline

#endif  // VORPA_BENCH_BASELINE_H_
