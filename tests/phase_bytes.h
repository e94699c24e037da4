// The binary layout of Vp_Phase as hosts see it, for tests that read a
// phase's storage directly.

#ifndef VORPA_TESTS_PHASE_BYTES_H_
#define VORPA_TESTS_PHASE_BYTES_H_

#include <cstring>
#include <new>
#include <type_traits>

#include "vorpa.h"

struct PhaseBytes {
  int phaseId;
  int phaseStatus;
  int total;
  int numProcessed;
  int numIntInfoFields;
  int numDoubleInfoFields;
  int numStringInfoFields;
  const void* intInfo;
  const void* doubleInfo;
  const void* stringInfo;
  const void* next;
  const void* parent;
};

static_assert(sizeof(PhaseBytes) == sizeof(Vp_Phase), "Vp_Phase layout changed");
static_assert(alignof(PhaseBytes) == alignof(Vp_Phase), "Vp_Phase alignment changed");

inline PhaseBytes bytesOf(const void* storage) {
  PhaseBytes bytes;
  std::memcpy(&bytes, storage, sizeof bytes);
  return bytes;
}

// Raw storage in which a test constructs and destroys a phase by hand, so
// that the bytes stay readable after the destructor has run.
struct PhaseStorage {
  alignas(Vp_Phase) unsigned char raw[sizeof(Vp_Phase)];

  Vp_Phase* construct(Vp_Phase::Enum id = Vp_Phase::kPhaseDefault) {
    std::memset(raw, 0xAB, sizeof raw);
    return new (raw) Vp_Phase(id);
  }
  PhaseBytes bytes() const { return bytesOf(raw); }
};

#endif  // VORPA_TESTS_PHASE_BYTES_H_
