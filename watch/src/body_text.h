// SPDX-License-Identifier: MIT
// A body of megabytes in pages of its own, outside the allocator's heaps.

#ifndef VORPA_WATCH_SRC_BODY_TEXT_H_
#define VORPA_WATCH_SRC_BODY_TEXT_H_

#include <cstddef>
#include <string_view>

namespace vorpa {
namespace watch {

// Bytes appended in pieces into memory mapped for them alone.  Growing
// never copies them: the mapping is extended, or moved by the kernel
// (mremap), and only the pages written are ever resident.  shrinkToFit()
// unmaps the pages past the end, and destruction unmaps the rest, so that
// a freed body is given back to the system at once, whatever the
// allocator would have kept of a block that size (a glibc heap keeps a
// freed block below its trim threshold, which rises with every big block
// it frees).  Not thread-safe while it is appended to; a const one may be
// read from any thread.  Move-only.
class BodyText {
 public:
  BodyText() = default;  // empty, and maps nothing
  // A copy of text.  Throws std::bad_alloc when the mapping fails.
  explicit BodyText(std::string_view text);
  ~BodyText();
  BodyText(BodyText&& other) noexcept;
  BodyText& operator=(BodyText&& other) noexcept;
  BodyText(const BodyText&) = delete;
  BodyText& operator=(const BodyText&) = delete;

  // Appends piece, doubling the mapping when it is full.  Throws
  // std::bad_alloc when the mapping cannot grow; the bytes before stay.
  void append(std::string_view piece);
  // Unmaps the whole pages past the end; none is left mapped for an empty
  // text.
  void shrinkToFit();

  const char* data() const { return size_ == 0 ? "" : base_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data(), size_}; }
  // The bytes mapped, whole pages: at least size().
  std::size_t capacity() const { return capacity_; }

 private:
  void release();

  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_BODY_TEXT_H_
