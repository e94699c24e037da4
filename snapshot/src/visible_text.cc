// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/visible_text.h"

#include "vorpa/snapshot/text_bytes.h"
#include "vorpa/snapshot/text_columns.h"

namespace vorpa {
namespace snapshot {

namespace {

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
        appendHexEscape(glyph.text, std::string_view(&byte, 1));
    }
  }
  // Bytes stand for columns here because the escapes are plain ASCII: a lone newline becomes a
  // backslash and an n, so 2.
  glyph.columns = static_cast<int>(glyph.text.size());
  return glyph;
}

}  // namespace

std::vector<Glyph> visibleGlyphs(std::string_view bytes) {
  std::vector<Glyph> glyphs;
  for (std::size_t at = 0; at < bytes.size();) {
    // The watch's reading, so that a terminal and a scrape escape the same
    // characters.
    const TextCharacter read = readCharacter(bytes, at);
    const char32_t code = read.code;
    const std::string_view character = bytes.substr(at, read.length);
    // Moved on before the branches, so each of them consumes the whole character, escaped or not.
    at += read.length;
    if (read.kind != TextCharacter::kPrintable) {
      glyphs.push_back(escapedBytes(character));
    } else if (code == '\\') {
      // Doubled so that a backslash followed by n in the input reads differently from an escaped
      // newline.
      glyphs.push_back({"\\\\", 2});
    } else if (const int columns = characterColumns(code); columns == 0 && !glyphs.empty()) {
      // A zero-width character, such as a combining mark, joins the glyph before it, even an
      // escape, and leaves its columns unchanged. With no glyph before it, it starts one of 0
      // columns.
      glyphs.back().text += character;
    } else {
      glyphs.push_back({std::string(character), columns});
    }
  }
  return glyphs;
}

std::string visibleText(std::string_view bytes) {
  std::string text;
  for (const Glyph& glyph : visibleGlyphs(bytes)) text += glyph.text;
  return text;
}

// Counts the escaped form: "a" and a newline take 1 + 2 = 3 columns.
int visibleColumns(std::string_view bytes) {
  int columns = 0;
  for (const Glyph& glyph : visibleGlyphs(bytes)) columns += glyph.columns;
  return columns;
}

}  // namespace snapshot
}  // namespace vorpa
