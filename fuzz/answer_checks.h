// SPDX-License-Identifier: MIT
// Compares the library's answers with the model's; the first difference
// ends the process with a message naming the call.

#ifndef VORPA_FUZZ_ANSWER_CHECKS_H_
#define VORPA_FUZZ_ANSWER_CHECKS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "paired_state.h"
#include "reference_model.h"

namespace vorpa_fuzz {

// A copy-out allocates as many elements as the count names; larger counts
// (INT_MAX among them) are still stored and read, but not copied out.
constexpr int kMaxCopyCount = 1024;

// Prints "vorpa fuzz: <what>: <problem>" and aborts.
[[noreturn]] void fail(const char* what, const char* problem);
// Abort unless the library's answer equals the model's.
void check(const char* what, long long actual, long long expected);
void checkBool(const char* what, bool actual, bool expected);

// Whether a copied-out element equals the model's value.  Doubles compare
// by their bits (so -0.0 differs from 0.0), any NaN matching any NaN; a text must be there to
// match.
bool sameField(int expected, int actual);
bool sameField(double expected, double actual);
bool sameField(const std::string& expected, const char* actual);

// A copy-out or query result, null or not, against the model's list; then
// frees the result.
template <class List>
void checkCopyAndRelease(const char* what, typename List::Element* array,
                         const vorpa_model::List<typename List::Value>& expected) {
  checkBool(what, array != nullptr, expected.count > 0);
  for (int i = 0; i < expected.count; ++i) {
    if (!sameField(expected.element(i), array[i])) fail(what, "an element differs from the model");
  }
  List::release(array, expected.count);
}

// An array output that a query must overwrite; the caller still owns it.
template <class Element>
Element* staleArray() {
  static Element stale[1] = {};
  return stale;
}

// A query's outputs against the list of the phase expected to answer (null
// when none should); frees the array.
template <class List>
void checkQuery(const char* what, bool found, int count, typename List::Element* array,
                const vorpa_model::List<typename List::Value>* expected) {
  checkBool(what, found, expected != nullptr);
  check(what, count, expected == nullptr ? 0 : expected->count);
  if (array == staleArray<typename List::Element>()) fail(what, "the array was not overwritten");
  static const vorpa_model::List<typename List::Value> kNone;
  checkCopyAndRelease<List>(what, array, expected == nullptr ? kNone : *expected);
}

// Every reader of every live phase and of both registries.
void checkEverything(PairedState& state);
// Each copy-out of a phase that keeps its own nodes, up to kMaxCopyCount
// elements.
void checkLists(PairedState& state, int slot);
void checkRegistry(PairedState& state, int r);

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_ANSWER_CHECKS_H_
