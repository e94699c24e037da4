// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/text_columns.h"

#include <clocale>
#include <cwchar>

#include <utility>

#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace snapshot {

namespace {

// Length and columns of the character at text[at] of a printable text; a
// byte that starts no valid sequence counts as one column.
std::pair<std::size_t, int> printableCharacter(std::string_view text, std::size_t at) {
  const TextCharacter character = readCharacter(text, at);
  if (character.kind == TextCharacter::kNotUtf8) return {1, 1};
  return {character.length, characterColumns(character.code)};
}

}  // namespace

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

int textColumns(std::string_view printable) {
  int columns = 0;
  for (std::size_t at = 0; at < printable.size();) {
    const auto [length, width] = printableCharacter(printable, at);
    columns += width;
    at += length;
  }
  return columns;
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

}  // namespace snapshot
}  // namespace vorpa
