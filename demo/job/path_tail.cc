// SPDX-License-Identifier: MIT
#include "job/path_tail.h"

#include "vorpa/snapshot/text_bytes.h"

namespace demo {

using vorpa::snapshot::utf8SequenceLength;
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::string pathTail(std::string_view path, std::size_t maxBytes) {
  if (path.size() <= maxBytes) return std::string(path);
  std::size_t start = path.size() - (maxBytes - kEllipsis.size());
  // A valid sequence that begins up to 3 bytes earlier and runs past start
  // would be cut: start after it instead.
  for (std::size_t lead = start >= 3 ? start - 3 : 0; lead < start; ++lead) {
    const std::size_t length = utf8SequenceLength(path, lead);
    if (length > 0 && lead + length > start) {
      start = lead + length;
      break;
    }
  }
  std::string tail(kEllipsis);
  tail.append(path.substr(start));
  return tail;
}

}  // namespace demo
