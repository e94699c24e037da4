// SPDX-License-Identifier: MIT
// Texts in a phase's lists, like the file names hosts put there, are bytes,
// not text: these tell valid UTF-8 apart and carry any byte string where
// only text may go.

#ifndef VORPA_SNAPSHOT_TEXT_BYTES_H_
#define VORPA_SNAPSHOT_TEXT_BYTES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpa {
namespace snapshot {

// The length of the UTF-8 sequence that starts at text[at], or 0 if no
// valid sequence (shortest form, no surrogate, at most U+10FFFF) starts
// there.  REQUIRES: at < text.size().
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

// text with U+FFFD in place of each byte that starts no valid sequence;
// valid UTF-8 comes back unchanged.
std::string validUtf8(std::string_view text);

// One character of untrusted text, as every place that shows such text
// reads it.
struct TextCharacter {
  enum Kind {
    kPrintable,
    // C0 controls (U+0000..U+001F), DEL, C1 controls (U+0080..U+009F) and
    // the marks that make a terminal reorder the text after them
    // (embeddings, overrides and isolates: U+202A..U+202E, U+2066..U+2069).
    kControl,
    kNotUtf8,  // a byte that starts no valid sequence
  };
  Kind kind = kPrintable;
  std::size_t length = 1;  // bytes, at least 1
  char32_t code = 0;       // the character, for kPrintable and kControl
};

// The character at text[at].  REQUIRES: at < text.size().
TextCharacter readCharacter(std::string_view text, std::size_t at);

// Appends "\xHH" (lowercase hex) for each byte of bytes to out.
void appendHexEscape(std::string& out, std::string_view bytes);

// Appends text to out as valid UTF-8 that holds no control but newline:
// U+FFFD for each byte that starts no valid sequence, and each other
// kControl character as appendHexEscape() of its bytes (ESC as "\x1b",
// U+009B as "\xc2\x9b"); everything else, backslashes included, as it is.
// This is how label values and HELP texts show a host's bytes, so that a
// scrape printed on a terminal acts on nothing.
void appendVisibleUtf8(std::string& out, std::string_view text);
std::string visibleUtf8(std::string_view text);

// RFC 4648 base64, with padding.
std::string base64(std::string_view bytes);

// The bytes whose base64() is text.  Returns false, and leaves bytes
// unspecified, for any text that base64() never gives: a length that is
// not a multiple of 4, a character outside the alphabet, padding anywhere
// but in the last two places, bits after the last byte that are not 0.
bool decodeBase64(std::string_view text, std::string& bytes);

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_TEXT_BYTES_H_
