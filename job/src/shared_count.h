// SPDX-License-Identifier: MIT
// A 64-bit count that many threads add to at once without sharing a cache
// line: the first thread to add has a cell of its own in the count, and
// any other adds to one of kCells cells, by a slot each thread draws once,
// allocated when a second thread first adds.  Reading sums the cells.

#ifndef VORPA_JOB_SHARED_COUNT_H_
#define VORPA_JOB_SHARED_COUNT_H_

#include <atomic>
#include <cstdint>

namespace vorpa {
namespace job_detail {

class SharedCount {
 public:
  static constexpr unsigned kCells = 16;

  SharedCount() = default;
  ~SharedCount();
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;

  // Lock-free, but for the first add of a second thread, which allocates
  // the cells (should that fail, it adds to the owner's cell instead).
  void add(std::uint64_t n) noexcept;
  // The count becomes value; an add racing with it lands before or after.
  void set(std::uint64_t value) noexcept;
  // Every add and set that happened before, summed (mod 2^64).
  std::uint64_t load() const noexcept;

 private:
  struct alignas(64) Cell {
    std::atomic<std::uint64_t> value{0};
  };
  Cell* cells() noexcept;
  std::uint64_t added() const noexcept;

  Cell own_;
  std::atomic<unsigned> owner_{0};  // the slot of the first thread to add; 0: none yet
  std::atomic<std::uint64_t> base_{0};
  std::atomic<Cell*> cells_{nullptr};
};

// This thread's slot, from 1, drawn at its first call.
unsigned threadSlot() noexcept;

}  // namespace job_detail
}  // namespace vorpa

#endif  // VORPA_JOB_SHARED_COUNT_H_
