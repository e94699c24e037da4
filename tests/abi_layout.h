// SPDX-License-Identifier: MIT
// The binary layout of Vp_Phase and Vp_ProgressCallbacks as hosts see it,
// for tests that read an object's storage directly.

#ifndef VORPA_TESTS_ABI_LAYOUT_H_
#define VORPA_TESTS_ABI_LAYOUT_H_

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

struct RegistryBytes {
  int numPhases;
  const void* startingPhase;
  const void* lastPhase;
  const void* activePhase;
  const void* iterationPhase;

  bool isZeroState() const {
    return numPhases == 0 && startingPhase == nullptr && lastPhase == nullptr &&
           activePhase == nullptr && iterationPhase == nullptr;
  }
};

static_assert(sizeof(RegistryBytes) == sizeof(Vp_ProgressCallbacks), "registry layout changed");
static_assert(alignof(RegistryBytes) == alignof(Vp_ProgressCallbacks),
              "registry alignment changed");

inline RegistryBytes registryBytesOf(const void* storage) {
  RegistryBytes bytes;
  std::memcpy(&bytes, storage, sizeof bytes);
  return bytes;
}

#endif  // VORPA_TESTS_ABI_LAYOUT_H_
