// SPDX-License-Identifier: MIT
#include "vorpa/term/visible_text.h"

#include <clocale>
#include <cwchar>

#include <algorithm>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace term {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026, one column

// Width from the C library's Unicode tables, which only a UTF-8 locale
// loads; the thread's own locale is left as the program set it.
int characterColumns(char32_t code) {
  if (code < 0x7F) return 1;
  static const locale_t utf8 = [] {
    locale_t loaded = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (loaded == nullptr) loaded = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    return loaded;
  }();
  if (utf8 == nullptr) return 1;
  const locale_t previous = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(code));
  uselocale(previous);
  return width < 0 ? 1 : width;
}

Glyph escapedBytes(std::string_view bytes) {
  Glyph glyph;
  for (const char byte : bytes) {
    switch (byte) {
      case '\n':
        glyph.text += "\\n";
        break;
      case '\t':
        glyph.text += "\\t";
        break;
      case '\r':
        glyph.text += "\\r";
        break;
      default:
        vorpa::snapshot::appendHexEscape(glyph.text, std::string_view(&byte, 1));
    }
  }
  glyph.columns = static_cast<int>(glyph.text.size());
  return glyph;
}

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

// Length and columns of the character at text[at] of a printable text; a
// byte that starts no valid sequence counts as one column.
std::pair<std::size_t, int> printableCharacter(std::string_view text, std::size_t at) {
  const vorpa::snapshot::TextCharacter character = vorpa::snapshot::readCharacter(text, at);
  if (character.kind == vorpa::snapshot::TextCharacter::kNotUtf8) return {1, 1};
  return {character.length, characterColumns(character.code)};
}

// "…" and as much of the end of glyphs as fits in the rest of columns.
// REQUIRES: columns >= 1.
std::string startDropped(const std::vector<Glyph>& glyphs, int columns) {
  const std::size_t tail = tailGlyphs(glyphs, columns - 1);
  return kEllipsis + joined(glyphs.end() - static_cast<std::ptrdiff_t>(tail), glyphs.end());
}

}  // namespace

std::vector<Glyph> visibleGlyphs(std::string_view bytes) {
  std::vector<Glyph> glyphs;
  for (std::size_t at = 0; at < bytes.size();) {
    // The watch's reading, so that a terminal and a scrape escape the same
    // characters.
    const vorpa::snapshot::TextCharacter read = vorpa::snapshot::readCharacter(bytes, at);
    const char32_t code = read.code;
    const std::string_view character = bytes.substr(at, read.length);
    at += read.length;
    if (read.kind != vorpa::snapshot::TextCharacter::kPrintable) {
      glyphs.push_back(escapedBytes(character));
    } else if (code == '\\') {
      glyphs.push_back({"\\\\", 2});
    } else if (const int columns = characterColumns(code); columns == 0 && !glyphs.empty()) {
      glyphs.back().text += character;
    } else {
      glyphs.push_back({std::string(character), columns});
    }
  }
  return glyphs;
}

std::string visibleText(std::string_view bytes) {
  const std::vector<Glyph> glyphs = visibleGlyphs(bytes);
  return joined(glyphs.begin(), glyphs.end());
}

int visibleColumns(std::string_view bytes) { return columnsOf(visibleGlyphs(bytes)); }

int textColumns(std::string_view printable) {
  int columns = 0;
  for (std::size_t at = 0; at < printable.size();) {
    const auto [length, width] = printableCharacter(printable, at);
    columns += width;
    at += length;
  }
  return columns;
}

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

std::string cutToColumns(std::string_view printable, int columns) {
  std::size_t at = 0;
  while (at < printable.size()) {
    const auto [length, width] = printableCharacter(printable, at);
    if (width > columns) break;
    columns -= width;
    at += length;
  }
  return std::string(printable.substr(0, at));
}

}  // namespace term
}  // namespace vorpa
