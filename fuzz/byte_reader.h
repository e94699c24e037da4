// SPDX-License-Identifier: MIT
// Reads a fuzz input as a stream of small decisions.  Past the end every read
// gives zeros, so any byte string is a complete, valid program.

#ifndef VORPA_FUZZ_BYTE_READER_H_
#define VORPA_FUZZ_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorpa_fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool done() const { return position_ >= size_; }

  std::uint8_t byte() { return done() ? 0 : data_[position_++]; }

  std::uint16_t u16() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }

  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
      value |= static_cast<std::uint32_t>(byte()) << shift;
    return value;
  }

  double f64() {
    std::uint64_t bits = u32();
    bits |= static_cast<std::uint64_t>(u32()) << 32;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace vorpa_fuzz

#endif  // VORPA_FUZZ_BYTE_READER_H_
