// SPDX-License-Identifier: MIT
// File names and the library's texts are untrusted bytes: these turn them
// into text that is safe to put on a terminal, and measure and shorten it
// by the columns it takes there.

#ifndef VORPA_DEMO_VISIBLE_TEXT_H_
#define VORPA_DEMO_VISIBLE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace demo {

// One unit of visible text that is never split: an escape such as "\x1b",
// or a character together with the zero-width marks that follow it.
struct Glyph {
  std::string text;
  int columns = 0;
};

// The bytes as glyphs: C0 controls, DEL and C1 controls (U+0080..U+009F)
// become "\n", "\t", "\r" or "\xHH" escapes of their bytes, a backslash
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
// mark, one for the rest.
int textColumns(std::string_view printable);

// visibleText(bytes) if it fits in `columns`, else its head and tail around
// "…", cut on glyph boundaries; the tail keeps the last path component
// whole when it fits.  Empty when columns < 1.
std::string shortenMiddle(std::string_view bytes, int columns);

// visibleText(bytes) if it fits in `columns`, else "…" and its tail, cut
// on a glyph boundary.  Empty when columns < 1.
std::string shortenTail(std::string_view bytes, int columns);

// The longest head of a printable text that fits in `columns`, cut on a
// character boundary.
std::string cutToColumns(std::string_view printable, int columns);

}  // namespace demo

#endif  // VORPA_DEMO_VISIBLE_TEXT_H_
