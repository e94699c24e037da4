// SPDX-License-Identifier: MIT
#include "body_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vorpa {
namespace watch {
namespace {

// Keeps a growing run of bytes in an anonymous mapping of its own. append() rounds the room it
// needs up to whole pages and maps or remaps, shrinkToFit() cuts off the unused tail, and
// release() unmaps what is left. All of them keep capacity_ equal to the mapped length, because
// munmap and mremap are given it.
std::size_t pageSize() {
  static const std::size_t size = [] {
    const long got = sysconf(_SC_PAGESIZE);
    return got > 0 ? static_cast<std::size_t>(got) : std::size_t{4096};
  }();
  return size;
}

// bytes rounded up to whole pages.  REQUIRES: no overflow, which a size
// that is ever mapped cannot come near.
std::size_t inPages(std::size_t bytes) {
  const std::size_t page = pageSize();
  return (bytes + page - 1) / page * page;
}

}  // namespace

BodyText::BodyText(std::string_view text) {
  append(text);
  shrinkToFit();
}

BodyText::~BodyText() { release(); }

BodyText::BodyText(BodyText&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

BodyText& BodyText::operator=(BodyText&& other) noexcept {
  if (this != &other) {
    release();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void BodyText::release() {
  if (base_ != nullptr) munmap(base_, capacity_);
  base_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void BodyText::append(std::string_view piece) {
  if (piece.empty()) return;
  // size_ never exceeds capacity_, so this subtraction cannot wrap.
  if (piece.size() > capacity_ - size_) {
    if (piece.size() > static_cast<std::size_t>(-1) / 4 - size_) throw std::bad_alloc();
    // With 4096-byte pages, 5000 bytes put into an empty text map 8192; 4000 more need 9000, so
    // the doubling wins and maps 16384.
    const std::size_t wanted = inPages(std::max(size_ + piece.size(), 2 * capacity_));
    void* grown = base_ == nullptr ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(base_, capacity_, wanted, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }
  std::memcpy(base_ + size_, piece.data(), piece.size());
  size_ += piece.size();
}

void BodyText::shrinkToFit() {
  if (size_ == 0) return release();
  const std::size_t wanted = inPages(size_);
  // If munmap fails, capacity_ stays as it was, so that release() still covers the whole mapping.
  if (wanted < capacity_ && munmap(base_ + wanted, capacity_ - wanted) == 0) capacity_ = wanted;
}

}  // namespace watch
}  // namespace vorpa
