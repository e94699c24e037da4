// SPDX-License-Identifier: MIT
#include "alloc_hooks.h"

#include <cstdlib>
#include <new>

namespace {

// The replaced global operators all end in allocate() and release(), which sit on malloc and free
// and share one State. While that State is active they count attempts, successes and frees, and
// allocate() throws at the attempt chosen by failAt. A Watch resets the State and switches it on,
// and stop() only switches it off, so its figures stay readable until the next Watch resets them.
constexpr std::size_t kMaxRecorded = 1 << 16;

struct State {
  bool active = false;
  long failAt = 0;
  long attempts = 0;
  long allocations = 0;
  long frees = 0;
  bool failed = false;
  std::size_t recorded = 0;
  std::size_t sizes[kMaxRecorded];
};

// A function-local static is ready at its first use, even when operator new is called during
// another unit's static initialisation.
State& state() {
  static State s;
  return s;
}

void* allocate(std::size_t size) {
  State& s = state();
  if (s.active) {
    ++s.attempts;
    // Attempts count from 1, so a failAt of 0 never matches. With 3, only the third request
    // throws, and later ones go on to malloc.
    if (s.attempts == s.failAt) {
      s.failed = true;
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which would pass for exhausted memory, so one byte is requested
  // while the recorded size stays 0.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (s.active) {
    ++s.allocations;
    // Sizes go into a fixed array because a growing container would call back into operator new.
    // Once it is full, allocations are still counted.
    if (s.recorded < kMaxRecorded) s.sizes[s.recorded++] = size;
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  State& s = state();
  if (s.active) ++s.frees;
  std::free(p);
}

}  // namespace

namespace alloc_hooks {

Watch::Watch(long failAt) {
  State& s = state();
  s.failAt = failAt;
  s.attempts = s.allocations = s.frees = 0;
  s.failed = false;
  s.recorded = 0;
  s.active = true;
}
Watch::~Watch() { stop(); }
// The figures live in one global state, but they are the watch's: there is
// one watch at a time, and the tests read them through it.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
void Watch::stop() { state().active = false; }
long Watch::allocations() const { return state().allocations; }
long Watch::frees() const { return state().frees; }
bool Watch::failed() const { return state().failed; }
std::vector<std::size_t> Watch::sizes() const {
  State& s = state();
  const bool active = s.active;
  s.active = false;  // the vector's own allocation is not watched
  std::vector<std::size_t> result(s.sizes, s.sizes + s.recorded);
  s.active = active;
  return result;
}
// NOLINTEND(readability-convert-member-functions-to-static)

}  // namespace alloc_hooks

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { release(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { release(p); }
