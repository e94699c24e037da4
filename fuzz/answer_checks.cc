// SPDX-License-Identifier: MIT
#include "answer_checks.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "info_lists.h"
#include "vorpa.h"

namespace vorpa_fuzz {
namespace {

using vorpa_model::kNoPhase;

// The model's phase at the slot, or null for kNoPhase.
const vorpa_model::Phase* modelPhaseOrNull(PairedState& state, int slot) {
  // The test comes first because kNoPhase is no index into the pool.
  return slot == kNoPhase ? nullptr : &state.modelPhase(slot);
}

// Copies the representation, since reading a double through an integer pointer would break the
// aliasing rules.
std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Links are compared as slots, because the model holds no pointers: slotOf turns a null into
// kNoPhase and an address outside the pool into kForeignPhase. The slot must be live.
void checkPhase(PairedState& state, int slot) {
  Vp_Phase& p = state.phase(slot);
  const vorpa_model::Phase& m = state.modelPhase(slot);
  check("getPhaseId", p.getPhaseId(), m.id);
  check("getPhaseStatus", p.getPhaseStatus(), m.status);
  check("getTotal", p.getTotal(), m.total);
  check("getNumProcessed", p.getNumProcessed(), m.processed);
  check("getNext", state.slotOf(p.getNext()), m.next);
  check("getParentPhase", state.slotOf(p.getParentPhase()), m.parent);
  // A phase that shares nodes still has counts of its own to read.
  forEachList([&p, &m](auto list) {
    using List = decltype(list);
    check(List::kCountGetter, List::count(p), List::modelList(m).count);
  });
}

}  // namespace

// Ends with abort, not exit, so that libFuzzer reports a crash and keeps the input that led to it.
void fail(const char* what, const char* problem) {
  std::fprintf(stderr, "vorpa fuzz: %s: %s\n", what, problem);
  std::abort();
}

// Ids, statuses, counts and slots all widen to long long, so one function and one format serve
// them.
void check(const char* what, long long actual, long long expected) {
  if (actual == expected) return;
  std::fprintf(stderr, "vorpa fuzz: %s: the library gave %lld, the model expects %lld\n", what,
               actual, expected);
  std::abort();
}

void checkBool(const char* what, bool actual, bool expected) {
  check(what, static_cast<long long>(actual), static_cast<long long>(expected));
}

bool sameField(int expected, int actual) { return actual == expected; }

bool sameField(double expected, double actual) {
  // NaNs can differ in their bits, so they are matched before the bits are compared; a NaN against
  // a number falls through and fails.
  if (std::isnan(actual) && std::isnan(expected)) return true;
  return bitsOf(actual) == bitsOf(expected);
}

bool sameField(const std::string& expected, const char* actual) {
  // The null test must come first: comparing a std::string with a null pointer is undefined.
  return actual != nullptr && expected == actual;
}

// Compares values, links and list counts, but no list elements; those are read by checkLists and
// by the copy-out and query operations.
void checkEverything(PairedState& state) {
  for (int slot = 0; slot < vorpa_model::kSlots; ++slot) {
    if (state.live(slot)) checkPhase(state, slot);
  }
  for (int r = 0; r < vorpa_model::kRegistries; ++r) checkRegistry(state, r);
}

void checkLists(PairedState& state, int slot) {
  Vp_Phase& p = state.phase(slot);
  const vorpa_model::Phase& m = state.modelPhase(slot);
  forEachList([&p, &m](auto list) {
    using List = decltype(list);
    const vorpa_model::List<typename List::Value>& expected = List::modelList(m);
    // Zero and negative counts pass this test too, and the copy-out must then give null.
    if (expected.count <= kMaxCopyCount)
      checkCopyAndRelease<List>(List::kCopyOut, List::copy(p), expected);
  });
}

void checkRegistry(PairedState& state, int r) {
  Vp_ProgressCallbacks& lib = state.registry(r);
  const vorpa_model::Registry& m = state.modelRegistry(r);
  check("getNumPhases", lib.getNumPhases(), m.numPhases);
  check("getStartingPhase", state.slotOf(lib.getStartingPhase()), m.start);
  check("getLastPhase", state.slotOf(lib.getLastPhase()), m.last);
  check("getActivePhase", state.slotOf(lib.getActivePhase()), m.active);
  check("getIterationPhase", state.slotOf(lib.getIterationPhase()), m.cursor);
  // Without an active phase the four queries answer as for a new phase.
  const vorpa_model::Phase unset(Vp_Phase::kPhaseDefault);
  const vorpa_model::Phase* active = modelPhaseOrNull(state, m.active);
  // Both branches are lvalues of the same type, so the reference binds to the phase itself without
  // a copy.
  const vorpa_model::Phase& answering = active == nullptr ? unset : *active;
  check("registry getTotal", lib.getTotal(), answering.total);
  check("registry getNumProcessed", lib.getNumProcessed(), answering.processed);
  // The registry's status and id are expected in their public form, while checkPhase compares the
  // stored values of the phase as they are.
  check("registry getPhaseStatus", lib.getPhaseStatus(),
        vorpa_model::publicStatus(answering.status));
  check("registry getPhaseId", lib.getPhaseId(), vorpa_model::publicId(answering.id));
  // The iteration getters follow the cursor, which moves independently of the active phase, so
  // they are checked against a phase of their own.
  const vorpa_model::Phase* cursor = modelPhaseOrNull(state, m.cursor);
  const vorpa_model::Phase& iterated = cursor == nullptr ? unset : *cursor;
  check("getIteratedPhaseStatus", lib.getIteratedPhaseStatus(),
        vorpa_model::publicStatus(iterated.status));
  check("getIteratedPhaseId", lib.getIteratedPhaseId(), vorpa_model::publicId(iterated.id));
}

}  // namespace vorpa_fuzz
