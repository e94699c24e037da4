// SPDX-License-Identifier: MIT
// Untrusted bytes made visible (visibleText()) and shortened to fit in a
// number of terminal columns, with "…" (U+2026, one column) for what is
// left out.  Each cuts on glyph boundaries, so that no escape or character
// is split and a combining mark stays with its letter.

#ifndef VORPA_SNAPSHOT_SHORTEN_TEXT_H_
#define VORPA_SNAPSHOT_SHORTEN_TEXT_H_

#include <string>
#include <string_view>

namespace vorpa {
namespace snapshot {

// visibleText(bytes) if it fits in `columns`, else its head and tail around
// "…"; the tail keeps the last path component whole when it fits.  A text
// that already starts with "…" (the stored tail of a longer path) is
// shortened as shortenStart() does, so that one "…" stands for all that is
// left out.  Empty when columns < 1.
std::string shortenMiddle(std::string_view bytes, int columns);

// visibleText(bytes) if it fits in `columns`, else "…" and its tail: the
// start dropped.  Empty when columns < 1.
std::string shortenStart(std::string_view bytes, int columns);

// visibleText(bytes) if it fits in `columns`, else its head and "…": the
// end dropped.  Empty when columns < 1.
std::string shortenEnd(std::string_view bytes, int columns);

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_SHORTEN_TEXT_H_
