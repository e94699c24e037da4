// SPDX-License-Identifier: MIT
#include "gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace vorpa {
namespace watch {
namespace {

// Fast over small: a scrape is compressed once per snapshot, and at 100,000
// phases level 1 is several times faster than the default for 10% more.
constexpr int kLevel = 1;
// A negative size tells zlib to write bare deflate blocks, with a 32 KiB window but no header or
// trailer.
constexpr int kRawDeflate = -15;
// Adding 16 to the window bits makes zlib write a gzip header in place of its own.
constexpr int kGzipWrapper = 15 + 16;

// Runs deflate over input with flush until it is all consumed, appending
// what it writes to out.
void deflateInto(z_stream& stream, std::string_view input, int flush, std::string& out) {
  // The cast only suits zlib's type for next_in: deflate reads the input and does not change it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  unsigned char chunk[16384];
  int result = Z_OK;
  // A full chunk may mean that more output waits, so deflate is called again with the same flush.
  // With Z_FINISH only Z_STREAM_END tells that the last block is complete.
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = deflate(&stream, flush);
    // Other codes are no failure here: when the output just filled the chunk, the extra call has
    // nothing to do and returns Z_BUF_ERROR.
    if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream.avail_out);
  } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

// Owns zlib's state for one stream. It cannot be copied, because a copy would free the same state
// twice.
class Deflater {
 public:
  explicit Deflater(int windowBits) {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  // Also right for a stream that was never finished, as GzipPrefix leaves its own.
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  // Zeroed because null allocator members make zlib use its default ones.
  z_stream stream_{};
};

// The byte order of gzip's trailer: 0x01020304 is written as 04 03 02 01.
void appendLittleEndian(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The q of one coding's parameters ("q=0.5"), 1 when none is given, 0 for
// one that is not a number.
double qualityOf(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
    parameters =
        semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    // Other parameters are passed over, and the first q found decides.
    if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
        parameter[1] != '=') {
      continue;
    }
    // strtod needs a terminated string, which a view does not promise.
    const std::string value(parameter.substr(2));
    char* end = nullptr;
    const double q = std::strtod(value.c_str(), &end);
    // The number must fill the whole value and lie in 0 to 1: "0.5" gives 0.5, while "", "0.5x",
    // "2" and "nan" give 0.
    return end != value.c_str() && *end == '\0' && q >= 0.0 && q <= 1.0 ? q : 0.0;
  }
  return 1.0;
}

}  // namespace

GzipPrefix::GzipPrefix(std::string_view text) : length_(text.size()) {
  Deflater deflater(kGzipWrapper);
  // Z_SYNC_FLUSH ends the blocks on a byte boundary and leaves the stream
  // open, so that another compressor's final block may follow.
  deflateInto(deflater.stream(), text, Z_SYNC_FLUSH, bytes_);
  // Taken over the plain text, as gzip's trailer wants it, and kept so that finish() need not see
  // the text again.
  crc_ = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Changes no member, so one prefix can be finished many times with different tails. The blocks are
// raw because bytes() already holds the gzip header.
std::string GzipPrefix::finish(std::string_view tail) const {
  std::string out;
  Deflater deflater(kRawDeflate);
  // An empty tail still gives a final block, without which the member would not end.
  deflateInto(deflater.stream(), tail, Z_FINISH, out);
  const uLong tailCrc =
      crc32(0L, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));
  // Joins the two checksums from the tail's length alone, so the cost does not grow with the
  // cached text.
  appendLittleEndian(out, static_cast<std::uint32_t>(
                              crc32_combine(crc_, tailCrc, static_cast<z_off_t>(tail.size()))));
  // gzip keeps the length modulo 2^32: 4294967301 bytes are written as 5.
  appendLittleEndian(out, static_cast<std::uint32_t>((length_ + tail.size()) & 0xffffffffU));
  return out;
}

bool acceptsGzip(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    const std::string_view coding = acceptEncoding.substr(0, comma);
    acceptEncoding =
        comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    const std::size_t semicolon = coding.find(';');
    const std::string_view name = trimmed(coding.substr(0, semicolon));
    if (!equalsIgnoringCase(name, "gzip") && name != "*") continue;
    const std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : coding.substr(semicolon + 1);
    // For "br, gzip;q=0.5" the first entry is skipped and the second gives 0.5, so true.
    // "gzip;q=0" alone gives false, as does an empty header.
    if (qualityOf(parameters) > 0.0) return true;
  }
  return false;
}

}  // namespace watch
}  // namespace vorpa
