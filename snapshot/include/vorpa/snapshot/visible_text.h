// SPDX-License-Identifier: MIT
// File names, state names and a host's messages are untrusted bytes: these
// turn them into text that is safe to put on a terminal, every input told
// apart from every other.  Every text a terminal view or the demo's
// summary shows goes through them, and a host may use them for its own
// messages.

#ifndef VORPA_SNAPSHOT_VISIBLE_TEXT_H_
#define VORPA_SNAPSHOT_VISIBLE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorpa {
namespace snapshot {

// One unit of visible text that is never split: an escape such as "\x1b",
// or a character together with the zero-width marks that follow it.
struct Glyph {
  std::string text;
  int columns = 0;  // on a terminal, as characterColumns() counts
};

// The bytes as glyphs, read as readCharacter() reads them: each control
// (C0, DEL, C1, and the marks that reorder text) becomes "\n", "\t", "\r"
// or "\xHH" escapes of its bytes, a backslash becomes "\\", and each byte
// that starts no valid UTF-8 sequence becomes "\xHH"; every other
// character stays as it is.
std::vector<Glyph> visibleGlyphs(std::string_view bytes);

// The glyphs of bytes, joined: the bytes in a form that writes nothing but
// printable characters and tells every input apart.
std::string visibleText(std::string_view bytes);

// Columns that visibleText(bytes) takes on a terminal.
int visibleColumns(std::string_view bytes);

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_VISIBLE_TEXT_H_
