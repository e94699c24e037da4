// The limits the library's operations are measured against: plain structs
// and plain functions.  The functions live in their own translation unit and
// the suite is built without link-time optimisation, so every call stays a
// real call, as a call into the library does.

#ifndef VORPA_BENCH_BASELINE_H_
#define VORPA_BENCH_BASELINE_H_

#include <cstddef>

namespace baseline {

// ---- Reads of the active phase and updates by the working side ----------

struct Phase {
  int id;
  int status;
  int total;
  int processed;
};

struct Registry {
  Phase* active;
};

// Each reads one member of the active phase, or gives the library's answer
// for no active phase.
int activeTotal(const Registry& registry) noexcept;
int activeProcessed(const Registry& registry) noexcept;
int activeStatus(const Registry& registry) noexcept;
int activeId(const Registry& registry) noexcept;

void storeTotal(Phase& phase, int total) noexcept;
void storeProcessed(Phase& phase, int processed) noexcept;

// ---- Information by public id -------------------------------------------

constexpr int kFieldsPerPhase = 4;

struct InformationPhase {
  int publicId;
  int count;
  int fields[kFieldsPerPhase];
};

// Scans phases[0..size) for the first with publicId == id and hands out a
// new copy of its fields, with the library's outputs: false for an id
// outside 1..18 or no match.  Caller should delete[] the array.
bool findInformation(const InformationPhase* phases, std::size_t size, int id, int& count,
                     int*& array) noexcept;

// ---- Teardown ------------------------------------------------------------

// The same sizes as the library's phase and information nodes, linked the
// same way, so that freeing them does the same allocator work.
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
  int scalars[7];
  IntNode* ints;
  DoubleNode* doubles;
  TextNode* texts;
  ChainPhase* next;
  ChainPhase* parent;
};

// Deletes every phase the next links reach from start, each after its nodes.
void deleteChain(ChainPhase* start) noexcept;

}  // namespace baseline

#endif  // VORPA_BENCH_BASELINE_H_
