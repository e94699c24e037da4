// SPDX-License-Identifier: MIT
// File names, state names and a host's messages are untrusted bytes: these
// turn them into text that is safe to put on a terminal, and measure and
// shorten it by the columns it takes there.  Every text vorpa::term draws
// goes through them, and a host may use them for its own messages.

#ifndef VORPA_TERM_VISIBLE_TEXT_H_
#define VORPA_TERM_VISIBLE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorpa {
namespace term {

// One unit of visible text that is never split: an escape such as "\x1b",
// or a character together with the zero-width marks that follow it.
struct Glyph {
  std::string text;
  int columns = 0;
};

// The bytes as glyphs, read as vorpa::snapshot::readCharacter() reads
// them: each control (C0, DEL, C1, and the marks that reorder text)
// becomes "\n", "\t", "\r" or "\xHH" escapes of its bytes, a backslash
// becomes "\\", and each byte that starts no valid UTF-8 sequence becomes
// "\xHH"; every other character stays as it is.
std::vector<Glyph> visibleGlyphs(std::string_view bytes);

// The glyphs of bytes, joined: the bytes in a form that writes nothing but
// printable characters and tells every input apart.
std::string visibleText(std::string_view bytes);

// Columns that visibleText(bytes) takes on a terminal.
int visibleColumns(std::string_view bytes);

// Columns a printable UTF-8 text takes on a terminal (what visibleText
// returns, or plain ASCII): two for a wide character, none for a combining
// mark, one for the rest, as the C library's tables say; a byte that
// starts no valid sequence counts as one.  REQUIRES: printable holds no
// control character (an escape sequence would take no column at all).
int textColumns(std::string_view printable);

// visibleText(bytes) if it fits in `columns`, else its head and tail around
// "…", cut on glyph boundaries; the tail keeps the last path component
// whole when it fits.  A text that already starts with "…" (the stored
// tail of a longer path) is shortened as shortenStart() does, so that one
// "…" stands for all that is left out.  Empty when columns < 1.
std::string shortenMiddle(std::string_view bytes, int columns);

// visibleText(bytes) if it fits in `columns`, else "…" and its tail: the
// start dropped, cut on a glyph boundary.  Empty when columns < 1.
std::string shortenStart(std::string_view bytes, int columns);

// visibleText(bytes) if it fits in `columns`, else its head and "…": the
// end dropped, cut on a glyph boundary.  Empty when columns < 1.
std::string shortenEnd(std::string_view bytes, int columns);

// The longest head of a printable text that fits in `columns`, cut on a
// character boundary.  REQUIRES: as textColumns().
std::string cutToColumns(std::string_view printable, int columns);

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_VISIBLE_TEXT_H_
