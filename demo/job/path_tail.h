// SPDX-License-Identifier: MIT
// The library keeps at most 255 bytes of a text.  For a path the end says
// the most (the file's name), so the demo stores the tail of a long one.

#ifndef VORPA_DEMO_PATH_TAIL_H_
#define VORPA_DEMO_PATH_TAIL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace demo {

constexpr std::size_t kStoredTextBytes = 255;

// path unchanged if it fits in maxBytes; else "…" (3 bytes) and as much of
// the end of path as fits, starting on a UTF-8 character boundary (bytes
// that are not UTF-8 count as characters of one byte).
// REQUIRES: maxBytes >= 6.
std::string pathTail(std::string_view path, std::size_t maxBytes = kStoredTextBytes);

}  // namespace demo

#endif  // VORPA_DEMO_PATH_TAIL_H_
