// SPDX-License-Identifier: MIT
#include "shared_count.h"

#include <new>

namespace vorpa {
namespace job_detail {

unsigned threadSlot() noexcept {
  static std::atomic<unsigned> next{1};
  thread_local unsigned slot = 0;
  if (slot == 0) {
    slot = next.fetch_add(1, std::memory_order_relaxed);
    if (slot == 0) slot = next.fetch_add(1, std::memory_order_relaxed);  // wrapped
  }
  return slot;
}

SharedCount::~SharedCount() { delete[] cells_.load(std::memory_order_acquire); }

SharedCount::Cell* SharedCount::cells() noexcept {
  Cell* cells = cells_.load(std::memory_order_acquire);
  if (cells != nullptr) return cells;
  Cell* made = new (std::nothrow) Cell[kCells];
  if (made == nullptr) return nullptr;
  if (cells_.compare_exchange_strong(cells, made, std::memory_order_acq_rel)) return made;
  delete[] made;  // another thread's came first
  return cells;
}

void SharedCount::add(std::uint64_t n) noexcept {
  const unsigned slot = threadSlot();
  unsigned owner = owner_.load(std::memory_order_relaxed);
  if (owner == 0 && owner_.compare_exchange_strong(owner, slot, std::memory_order_relaxed)) {
    owner = slot;
  }
  if (owner != slot) {
    if (Cell* shared = cells()) {
      shared[slot % kCells].value.fetch_add(n, std::memory_order_relaxed);
      return;
    }
  }
  own_.value.fetch_add(n, std::memory_order_relaxed);
}

std::uint64_t SharedCount::added() const noexcept {
  std::uint64_t sum = own_.value.load(std::memory_order_relaxed);
  if (const Cell* shared = cells_.load(std::memory_order_acquire)) {
    for (unsigned i = 0; i < kCells; ++i) sum += shared[i].value.load(std::memory_order_relaxed);
  }
  return sum;
}

void SharedCount::set(std::uint64_t value) noexcept {
  base_.store(value - added(), std::memory_order_relaxed);
}

std::uint64_t SharedCount::load() const noexcept {
  return base_.load(std::memory_order_relaxed) + added();
}

}  // namespace job_detail
}  // namespace vorpa
