// File names are bytes, not text: these tell valid UTF-8 apart and keep
// any byte string losslessly where only text may go.

#ifndef VORPA_DEMO_TEXT_BYTES_H_
#define VORPA_DEMO_TEXT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace demo {

// The length of the UTF-8 sequence that starts at text[at], or 0 if no
// valid sequence (shortest form, no surrogate, at most U+10FFFF) starts
// there.  REQUIRES: at < text.size().
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view text);

// RFC 4648 base64, with padding.
std::string base64(std::string_view bytes);

// Sets object[key] to the name; a name that is not valid UTF-8 is given
// with U+FFFD for each bad byte, and exactly in object[key + "_base64"].
void putName(nlohmann::ordered_json& object, const std::string& key, const std::string& name);

}  // namespace demo

#endif  // VORPA_DEMO_TEXT_BYTES_H_
