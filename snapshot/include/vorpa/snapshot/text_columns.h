// SPDX-License-Identifier: MIT
// How many columns printable text takes on a terminal, and the longest
// head of it that fits in some.  Every view that lays text out by its
// width (a terminal's bars, a summary's table) measures through these.

#ifndef VORPA_SNAPSHOT_TEXT_COLUMNS_H_
#define VORPA_SNAPSHOT_TEXT_COLUMNS_H_

#include <string>
#include <string_view>

namespace vorpa {
namespace snapshot {

// Columns one character takes on a terminal: two for a wide character,
// none for a combining mark, one for the rest (and for a character the C
// library's tables do not know), as those tables say in a UTF-8 locale.
// The tables are read without changing the program's or thread's locale;
// where no UTF-8 locale exists, every character takes one column.
int characterColumns(char32_t code);

// Columns a printable UTF-8 text takes on a terminal (what visibleText()
// returns, or plain ASCII), each character as characterColumns() says; a
// byte that starts no valid sequence counts as one.  REQUIRES: printable
// holds no control character (an escape sequence would take no column at
// all).
int textColumns(std::string_view printable);

// The longest head of a printable text that fits in `columns`, cut on a
// character boundary.  REQUIRES: as textColumns().
std::string cutToColumns(std::string_view printable, int columns);

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_TEXT_COLUMNS_H_
