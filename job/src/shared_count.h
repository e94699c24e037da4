// SPDX-License-Identifier: MIT
// A 64-bit count that many threads add to at once without sharing a cache
// line: the first thread to add has a cell of its own in the count, and
// any other adds to one of kCells cells, the one of its threadCell(),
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
  // the cells (should that fail, it adds to the owner's cell instead), and
  // a thread's first add to any count, which draws its cell.
  void add(std::uint64_t n) noexcept;
  // The count becomes value; an add racing with it lands before or after.
  void set(std::uint64_t value) noexcept;
  // Every add and set that happened before, summed (mod 2^64).
  std::uint64_t load() const noexcept;

 private:
  struct alignas(64) Cell {
    std::atomic<std::uint64_t> value{0};
  };
  Cell* makeCells() noexcept;
  std::uint64_t added() const noexcept;

  Cell own_;
  // The identity of the first thread to add (0: none yet), of a counter
  // drawn once per thread.  Should that counter wrap past 2^32 threads, a
  // second thread may share the owner's cell: slower, never wrong.
  std::atomic<unsigned> owner_{0};
  std::atomic<std::uint64_t> base_{0};
  std::atomic<Cell*> cells_{nullptr};
};

// This thread's cell index in every count, in [0, kCells), drawn at its
// first call (or first add): the index the fewest live threads hold at
// that moment, so that up to kCells threads alive at once hold distinct
// cells however many threads came and went before them.  The thread gives
// it back when it exits.  A thread that draws while others exit may take
// an index a live thread holds, which only costs speed.
unsigned threadCell() noexcept;

}  // namespace job_detail
}  // namespace vorpa

#endif  // VORPA_JOB_SHARED_COUNT_H_
