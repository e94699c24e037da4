// Texts in a phase's lists, like the file names hosts put there, are bytes,
// not text: these tell valid UTF-8 apart and carry any byte string where
// only text may go.

#ifndef VORPA_WATCH_TEXT_BYTES_H_
#define VORPA_WATCH_TEXT_BYTES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorpa {
namespace watch {

// The length of the UTF-8 sequence that starts at text[at], or 0 if no
// valid sequence (shortest form, no surrogate, at most U+10FFFF) starts
// there.  REQUIRES: at < text.size().
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

// text with U+FFFD in place of each byte that starts no valid sequence;
// valid UTF-8 comes back unchanged.
std::string validUtf8(std::string_view text);

// RFC 4648 base64, with padding.
std::string base64(std::string_view bytes);

// The bytes whose base64() is text.  Returns false, and leaves bytes
// unspecified, for any text that base64() never gives: a length that is
// not a multiple of 4, a character outside the alphabet, padding anywhere
// but in the last two places, bits after the last byte that are not 0.
bool decodeBase64(std::string_view text, std::string& bytes);

// Sets object[key] to text; a text that is not valid UTF-8 is given as
// validUtf8(text), and exactly in object[key + "_base64"].
void putText(nlohmann::ordered_json& object, const std::string& key, std::string_view text);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TEXT_BYTES_H_
