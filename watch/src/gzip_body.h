// SPDX-License-Identifier: MIT
// A body compressed once and sent to many clients, with a small part that
// changes per request joined on at the end: the cached part is a gzip
// header and deflate blocks ending byte-aligned, and each request adds its
// own final block and trailer, so that the whole is one valid gzip member.

#ifndef VORPA_WATCH_SRC_GZIP_BODY_H_
#define VORPA_WATCH_SRC_GZIP_BODY_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpa {
namespace watch {

class GzipPrefix {
 public:
  // Compresses text as the start of a gzip member.  Throws std::bad_alloc
  // when memory runs out; zlib's own errors cannot happen with these
  // settings, and would throw std::runtime_error.
  explicit GzipPrefix(std::string_view text);

  // The compressed start, to be sent first.
  const std::string& bytes() const { return bytes_; }

  // What follows bytes() to end the member: tail compressed as the final
  // block, then the CRC and length of the text and tail together.
  std::string finish(std::string_view tail) const;

 private:
  std::string bytes_;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// True when an Accept-Encoding header value accepts gzip: it names "gzip"
// (or "*") with a q above 0, compared without regard to case.
bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_GZIP_BODY_H_
