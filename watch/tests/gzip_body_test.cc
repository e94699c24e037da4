// SPDX-License-Identifier: MIT
#include "gzip_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>

namespace vorpa {
namespace watch {
namespace {

// What zlib's gzip decoder makes of bytes, stopping at the first member's
// end: a body that only decodes as several members would come out short.
std::string gunzipFirstMember(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[4096];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);  // a whole member, its CRC and length checked
  EXPECT_EQ(stream.avail_in, 0U);   // and nothing after it
  inflateEnd(&stream);
  return out;
}

TEST(GzipPrefix, OnePrefixWithEachTailIsOneWholeMember) {
  std::string body;
  for (int i = 0; i < 20000; ++i)
    body += "vorpa_phase_processed{position=\"" + std::to_string(i) + "\"} 1\n";
  const GzipPrefix prefix(body);
  EXPECT_LT(prefix.bytes().size(), body.size() / 4);
  for (const std::string& tail :
       {std::string(), std::string("# EOF\n"), std::string(100000, 'x')}) {
    SCOPED_TRACE(tail.size());
    EXPECT_EQ(gunzipFirstMember(prefix.bytes() + prefix.finish(tail)), body + tail);
  }
  EXPECT_EQ(gunzipFirstMember(GzipPrefix("").bytes() + GzipPrefix("").finish("")), "");
}

struct EncodingCase {
  const char* header;
  bool gzip;
};

// Printed as its text: the bytes of the struct hold padding.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << '"' << c.header << '"'; }

class AcceptsGzip : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(AcceptsGzip, AsTheHeaderSays) {
  EXPECT_EQ(acceptsGzip(GetParam().header), GetParam().gzip) << GetParam().header;
}

INSTANTIATE_TEST_SUITE_P(Headers, AcceptsGzip,
                         ::testing::Values(EncodingCase{"gzip", true}, EncodingCase{"GZIP", true},
                                           EncodingCase{"deflate, gzip;q=0.5", true},
                                           EncodingCase{"gzip; q=0", false},
                                           EncodingCase{"gzip;q=0.0", false},
                                           EncodingCase{"gzip;q=nonsense", false},
                                           EncodingCase{"br", false}, EncodingCase{"*", true},
                                           EncodingCase{"identity", false}, EncodingCase{"", false},
                                           EncodingCase{"xgzip, gzipx", false}));

}  // namespace
}  // namespace watch
}  // namespace vorpa
