// SPDX-License-Identifier: MIT
#include "shared_count.h"

#include <new>

namespace vorpa {
namespace job_detail {

namespace {

// How many live threads hold each cell index, over every count.
std::atomic<unsigned> holders[SharedCount::kCells];

unsigned takeLeastHeldCell() noexcept {
  for (;;) {
    unsigned least = 0;
    unsigned held = holders[0].load(std::memory_order_relaxed);
    for (unsigned i = 1; i < SharedCount::kCells && held != 0; ++i) {
      const unsigned other = holders[i].load(std::memory_order_relaxed);
      if (other < held) {
        least = i;
        held = other;
      }
    }
    if (holders[least].compare_exchange_weak(held, held + 1, std::memory_order_relaxed)) {
      return least;
    }
  }
}

// Gives the cell back at the thread's exit.
struct HeldCell {
  HeldCell() noexcept : index(takeLeastHeldCell()) {}
  ~HeldCell() { holders[index].fetch_sub(1, std::memory_order_relaxed); }
  HeldCell(const HeldCell&) = delete;
  HeldCell& operator=(const HeldCell&) = delete;
  const unsigned index;
};

// What add() reads on every call: trivially destructible, so that the
// access is a plain thread-local load, with no guard.
struct ThisThread {
  unsigned identity = 0;  // 0: not drawn yet
  unsigned cell = 0;
};
thread_local ThisThread thisThread;

[[gnu::noinline]] const ThisThread& drawThisThread() noexcept {
  static std::atomic<unsigned> next{1};
  static thread_local HeldCell held;  // made on this first call, destroyed at the thread's exit
  unsigned identity = next.fetch_add(1, std::memory_order_relaxed);
  if (identity == 0) identity = next.fetch_add(1, std::memory_order_relaxed);  // wrapped
  thisThread.cell = held.index;
  thisThread.identity = identity;
  return thisThread;
}

const ThisThread& currentThread() noexcept {
  return thisThread.identity != 0 ? thisThread : drawThisThread();
}

}  // namespace

unsigned threadCell() noexcept { return currentThread().cell; }

SharedCount::~SharedCount() { delete[] cells_.load(std::memory_order_acquire); }

SharedCount::Cell* SharedCount::makeCells() noexcept {
  Cell* made = new (std::nothrow) Cell[kCells];
  if (made == nullptr) return nullptr;
  Cell* cells = nullptr;
  if (cells_.compare_exchange_strong(cells, made, std::memory_order_acq_rel)) return made;
  delete[] made;  // another thread's came first
  return cells;
}

void SharedCount::add(std::uint64_t n) noexcept {
  const ThisThread& me = currentThread();
  unsigned owner = owner_.load(std::memory_order_relaxed);
  if (owner == 0 && owner_.compare_exchange_strong(owner, me.identity, std::memory_order_relaxed)) {
    owner = me.identity;
  }
  if (owner != me.identity) {
    Cell* shared = cells_.load(std::memory_order_acquire);
    if (shared == nullptr) shared = makeCells();
    if (shared != nullptr) {
      shared[me.cell].value.fetch_add(n, std::memory_order_relaxed);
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
