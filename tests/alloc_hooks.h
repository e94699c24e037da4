// SPDX-License-Identifier: MIT
// A test-only replacement of the global operator new and delete.  Linked into
// a test executable, it also serves the library's allocations, which reach it
// through the dynamic linker.  While a watch is active it counts allocations
// and frees, records allocation sizes, and can make one allocation fail.

#ifndef VORPA_TESTS_ALLOC_HOOKS_H_
#define VORPA_TESTS_ALLOC_HOOKS_H_

#include <cstddef>
#include <vector>

namespace alloc_hooks {

// Watches the allocations made while it lives.  Not nestable.
class Watch {
 public:
  // failAt: the 1-based number of the allocation that throws std::bad_alloc,
  // counted from construction; 0 lets every allocation succeed.
  explicit Watch(long failAt = 0);
  ~Watch();
  void stop();  // ends the watch early; the figures stay readable
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  long allocations() const;  // successful ones
  long frees() const;        // of non-null pointers
  long live() const { return allocations() - frees(); }
  bool failed() const;                     // whether the failing allocation was reached
  std::vector<std::size_t> sizes() const;  // of successful allocations, in order
};

}  // namespace alloc_hooks

#endif  // VORPA_TESTS_ALLOC_HOOKS_H_
