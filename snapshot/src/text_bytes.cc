// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/text_bytes.h"

#include <cstdint>

namespace vorpa {
namespace snapshot {

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;   // range of the second byte, which rules out
  unsigned char high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80..0xBF only continue a sequence, so all
  // of these fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would encode less than U+0800, which fits in two bytes;
    // after 0xED one above 0x9F would give a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // Likewise 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at most 0x8F to stay within
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of text is invalid, and its
  // missing bytes must not be touched.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at);
    // Stopping here also keeps the loop from standing still on a length of 0. Empty text is valid.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 digit, or -1 for any other character.
int base64Value(char c) {
  // Stops at 64, short of the array's terminating NUL. '=' is not a digit, so it gives -1 and
  // padding in a wrong place is refused.
  for (int value = 0; value < 64; ++value) {
    if (kBase64Digits[value] == c) return value;
  }
  return -1;
}

// Sets group to the 24 bits of the first digits of four, 0 for the rest.
// The bits below the last byte must be zero, so that each byte string has
// one encoding only.
bool decodeGroup(std::string_view four, std::size_t digits, std::uint32_t& group) {
  group = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    // Places past the digits count as 0 but still shift, so the first byte sits in bits 16 to 23
    // however many digits there are.
    const int value = j < digits ? base64Value(four[j]) : 0;
    if (value < 0) return false;
    group = group << 6 | static_cast<std::uint32_t>(value);
  }
  // Two digits carry 12 bits, of which 8 are the byte. "QQ==" gives 0x410000 and passes as "A";
  // "QR==" gives 0x411000 and is refused for its leftover bits.
  if (digits == 2) return (group & 0xFFFF) == 0;
  if (digits == 3) return (group & 0xFF) == 0;
  return true;
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the rest of
    // the group.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    encoded.push_back(kBase64Digits[(group >> 18) & 63]);
    encoded.push_back(kBase64Digits[(group >> 12) & 63]);
    // One byte left gives two digits and "==", two bytes give three digits and "=": "A" becomes
    // "QQ==".
    encoded.push_back(left > 1 ? kBase64Digits[(group >> 6) & 63] : '=');
    encoded.push_back(left > 2 ? kBase64Digits[group & 63] : '=');
  }
  return encoded;
}

bool decodeBase64(std::string_view text, std::string& bytes) {
  // Every group below can then be read as four characters. Empty text passes and decodes to no
  // bytes.
  if (text.size() % 4 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::string_view four = text.substr(i, 4);
    // Padding: "xx==" or "xxx=", and only in the last group.
    std::size_t digits = 4;
    // In any earlier group '=' is still treated as a digit, and decodeGroup() refuses it.
    if (i + 4 == text.size() && four[3] == '=') digits = four[2] == '=' ? 2 : 3;
    std::uint32_t group = 0;
    if (!decodeGroup(four, digits, group)) return false;
    bytes.push_back(static_cast<char>(group >> 16));
    if (digits > 2) bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (digits > 3) bytes.push_back(static_cast<char>(group & 0xFF));
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at);
    // Only one byte is skipped, so that a valid sequence right after it is still found. A
    // three-byte sequence cut to two bytes gives two U+FFFD.
    if (length == 0) {
      valid += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

namespace {

// U+0000..U+001F and DEL, C1 controls, and the embeddings, overrides and
// isolates that reorder what follows them on a terminal.
bool isControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// Relies on length being what utf8SequenceLength() returned, not 0; nothing is checked again. E2
// 82 AC gives 0x2, then 0x82, then 0x20AC.
char32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  // Indexed by length: the payload bits of the lead byte. The first two entries only fill the
  // places of lengths 0 and 1.
  static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code = byte(0) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3Fu);
  return code;
}

}  // namespace

TextCharacter readCharacter(std::string_view text, std::size_t at) {
  TextCharacter character;
  character.length = utf8SequenceLength(text, at);
  if (character.length == 0) {
    character.kind = TextCharacter::kNotUtf8;
    // Never 0, so a caller that advances by length always moves on; code stays 0 for such a byte.
    character.length = 1;
    return character;
  }
  character.code = decode(text, at, character.length);
  character.kind = isControl(character.code) ? TextCharacter::kControl : TextCharacter::kPrintable;
  return character;
}

void appendHexEscape(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Unsigned, so that the shift gives an index from 0 to 15 even for bytes from 0x80 up.
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
}

void appendVisibleUtf8(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const TextCharacter character = readCharacter(text, at);
    const std::string_view bytes = text.substr(at, character.length);
    at += character.length;
    if (character.kind == TextCharacter::kNotUtf8) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (character.kind == TextCharacter::kControl && character.code != '\n') {
      appendHexEscape(out, bytes);
    } else {
      out += bytes;
    }
  }
}

std::string visibleUtf8(std::string_view text) {
  std::string visible;
  // Only a starting size: one control byte grows to the four characters of its escape, and one
  // invalid byte to the three bytes of U+FFFD.
  visible.reserve(text.size());
  appendVisibleUtf8(visible, text);
  return visible;
}

}  // namespace snapshot
}  // namespace vorpa
