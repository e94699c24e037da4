// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/shorten_text.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace snapshot {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026, one column

std::string joined(std::vector<Glyph>::const_iterator begin,
                   std::vector<Glyph>::const_iterator end) {
  std::string text;
  for (auto glyph = begin; glyph != end; ++glyph) text += glyph->text;
  return text;
}

int columnsOf(const std::vector<Glyph>& glyphs) {
  int columns = 0;
  for (const Glyph& glyph : glyphs) columns += glyph.columns;
  return columns;
}

// How many glyphs from `begin` on fit in `columns`; with reverse
// iterators, how many from the end.
template <class GlyphIterator>
std::size_t fittingGlyphs(GlyphIterator begin, GlyphIterator end, int columns) {
  std::size_t count = 0;
  for (auto glyph = begin; glyph != end && glyph->columns <= columns; ++glyph) {
    columns -= glyph->columns;
    ++count;
  }
  return count;
}

std::size_t tailGlyphs(const std::vector<Glyph>& glyphs, int columns) {
  return fittingGlyphs(glyphs.rbegin(), glyphs.rend(), columns);
}

std::size_t headGlyphs(const std::vector<Glyph>& glyphs, int columns) {
  return fittingGlyphs(glyphs.begin(), glyphs.end(), columns);
}

// Columns of the last path component with the slash before it; 0 for a
// text without a slash.
int lastComponentColumns(const std::vector<Glyph>& glyphs) {
  int columns = 0;
  for (auto glyph = glyphs.rbegin(); glyph != glyphs.rend(); ++glyph) {
    columns += glyph->columns;
    if (glyph->text == "/") return columns;
  }
  return 0;
}

// "…" and as much of the end of glyphs as fits in the rest of columns.
// REQUIRES: columns >= 1.
std::string startDropped(const std::vector<Glyph>& glyphs, int columns) {
  const std::size_t tail = tailGlyphs(glyphs, columns - 1);
  return kEllipsis + joined(glyphs.end() - static_cast<std::ptrdiff_t>(tail), glyphs.end());
}

}  // namespace

std::string shortenMiddle(std::string_view bytes, int columns) {
  const std::vector<Glyph> glyphs = visibleGlyphs(bytes);
  if (columnsOf(glyphs) <= columns) return joined(glyphs.begin(), glyphs.end());
  if (columns < 1) return std::string();
  // A text that starts with "…" lost its start already, as the tail of a
  // long path that a host stored: its head is that mark, not a part of the
  // path worth keeping, and keeping it would put two marks side by side.
  if (glyphs.front().text == kEllipsis) return startDropped(glyphs, columns);
  const int room = columns - 1;
  // The file's own name says most, so the tail gets at least half the
  // room, and all of the last component when that fits.
  const int tailRoom = std::min(room, std::max(room - room / 2, lastComponentColumns(glyphs)));
  const auto tailStart = glyphs.end() - static_cast<std::ptrdiff_t>(tailGlyphs(glyphs, tailRoom));
  const std::vector<Glyph> tail(tailStart, glyphs.end());
  const std::vector<Glyph> rest(glyphs.begin(), tailStart);
  const auto headEnd =
      glyphs.begin() + static_cast<std::ptrdiff_t>(headGlyphs(rest, room - columnsOf(tail)));
  return joined(glyphs.begin(), headEnd) + kEllipsis + joined(tailStart, glyphs.end());
}

std::string shortenStart(std::string_view bytes, int columns) {
  const std::vector<Glyph> glyphs = visibleGlyphs(bytes);
  if (columnsOf(glyphs) <= columns) return joined(glyphs.begin(), glyphs.end());
  if (columns < 1) return std::string();
  return startDropped(glyphs, columns);
}

std::string shortenEnd(std::string_view bytes, int columns) {
  const std::vector<Glyph> glyphs = visibleGlyphs(bytes);
  if (columnsOf(glyphs) <= columns) return joined(glyphs.begin(), glyphs.end());
  if (columns < 1) return std::string();
  const std::size_t head = headGlyphs(glyphs, columns - 1);
  return joined(glyphs.begin(), glyphs.begin() + static_cast<std::ptrdiff_t>(head)) + kEllipsis;
}

}  // namespace snapshot
}  // namespace vorpa
