// SPDX-License-Identifier: MIT
#include "push_url.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vorpa {
namespace watch {
namespace {

// Checks how a gateway's URL is taken apart and how the path of a push is put together from it.
// parsePushUrl() fills a PushUrl and returns an empty string, or returns a reason and leaves the
// PushUrl as it was. groupingSegment() writes one label and its value as path segments, in base64
// where the plain value will not do, and groupingPath() joins the parsed prefix with the segments
// for job and instance. The tests are tables of inputs with the exact results expected.
struct GoodUrl {
  const char* url;
  bool tls;
  const char* host;
  const char* port;
  const char* prefix;
  const char* hostField;
};

TEST(PushUrlTest, SplitsEveryFormItTakes) {
  const GoodUrl cases[] = {
      {"http://gateway", false, "gateway", "80", "", "gateway"},
      {"https://gateway", true, "gateway", "443", "", "gateway"},
      {"HTTP://Gateway.example:9091/", false, "Gateway.example", "9091", "",
       "Gateway.example:9091"},
      {"http://127.0.0.1:09091", false, "127.0.0.1", "9091", "", "127.0.0.1:09091"},
      {"http://[::1]:9091/push/gw//", false, "::1", "9091", "/push/gw", "[::1]:9091"},
      {"https://[fe80::1]/a%2Fb/c", true, "fe80::1", "443", "/a%2Fb/c", "[fe80::1]"},
      {"http://gw/x-y_z.~!$&'()*+,;=:@", false, "gw", "80", "/x-y_z.~!$&'()*+,;=:@", "gw"},
  };
  for (const GoodUrl& good : cases) {
    PushUrl url;
    ASSERT_EQ(parsePushUrl(good.url, url), "") << good.url;
    EXPECT_EQ(url.tls, good.tls) << good.url;
    EXPECT_EQ(url.host, good.host) << good.url;
    EXPECT_EQ(url.port, good.port) << good.url;
    EXPECT_EQ(url.prefix, good.prefix) << good.url;
    EXPECT_EQ(url.hostField, good.hostField) << good.url;
  }
}

TEST(PushUrlTest, RefusesWhatItCannotPushToAndKeepsItsOutput) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "not http:// or https://"},
      {"ftp://gw", "not http:// or https://"},
      {"gw:9091", "not http:// or https://"},
      {"http://", "no host"},
      {"http://:9091", "no host"},
      {"http:///metrics", "no host"},
      {"http://gw:0", "the port is not 1 to 65535"},
      {"http://gw:65536", "the port is not 1 to 65535"},
      {"http://gw:", "the port is not a number"},
      {"http://gw:9x", "the port is not a number"},
      {"http://gw:123456", "the port is not a number"},
      {"http://[::1", "an IPv6 address without its ']'"},
      {"http://[gw]:1", "the address in brackets is not IPv6"},
      {"http://[::1]x", "something after the host that is not a port"},
      {"http://g%77", "the host is not a name or an address"},
      {"http://user:secret@gw",
       "user info in the URL: give basic_auth in the web configuration "
       "instead"},
      {"http://gw/metrics?x=1", "a query or fragment"},
      {"http://gw/#top", "a query or fragment"},
      {"http://gw/a b", "a space, control or non-ASCII character"},
      {"http://gw/\x1b[2J", "a space, control or non-ASCII character"},
      {"http://gw/caf\xc3\xa9", "a space, control or non-ASCII character"},
      {std::string("http://gw/\0", 11), "a space, control or non-ASCII character"},
      {"http://gw/50%", "a path with a character that must be percent-encoded"},
      {"http://gw/%", "a path with a character that must be percent-encoded"},
      {"http://gw/a%4", "a path with a character that must be percent-encoded"},
      {"http://gw/a%zz", "a path with a character that must be percent-encoded"},
      {"http://gw/<b>", "a path with a character that must be percent-encoded"},
  };
  for (const auto& [text, reason] : cases) {
    // Each from a buffer of its exact size, with no terminator after it:
    // a read past the end of the view (a '%' at the end of the path) is
    // one that AddressSanitizer sees.
    const std::vector<char> exact(text.begin(), text.end());
    PushUrl url;
    // A mark to show that a refusal leaves the caller's object untouched.
    url.host = "kept";
    EXPECT_EQ(parsePushUrl(std::string_view(exact.data(), exact.size()), url), reason) << text;
    EXPECT_EQ(url.host, "kept") << text;
  }
}

// An empty value becomes "=", since an empty path segment would be lost, and "." and ".." are
// encoded because paths give them a meaning of their own, while "..." passes as it is. The bytes
// fb ff split into the six-bit values 62, 63 and 60, hence "-_8=".
TEST(PushUrlTest, GroupingValuesThePathCannotCarryGoAsBase64Url) {
  const std::pair<std::string, const char*> cases[] = {
      {"nightly-checksum_2.0~rc", "job/nightly-checksum_2.0~rc"},
      {"", "job@base64/="},
      {".", "job@base64/Lg=="},
      {"..", "job@base64/Li4="},
      {"...", "job/..."},
      {"a/b", "job@base64/YS9i"},
      {"a b", "job@base64/YSBi"},
      {"50%", "job@base64/NTAl"},
      // '+' and '/' of plain base64 become '-' and '_'.
      {"\xfb\xff", "job@base64/-_8="},
      {"?>", "job@base64/Pz4="},
      {std::string("a\0b", 3), "job@base64/YQBi"},
      {"caf\xc3\xa9", "job@base64/Y2Fmw6k="},
  };
  for (const auto& [value, segment] : cases) {
    EXPECT_EQ(groupingSegment("job", value), segment) << value;
  }
}

TEST(PushUrlTest, GroupingPathFollowsThePrefix) {
  PushUrl url;
  ASSERT_EQ(parsePushUrl("http://gw:9091/gateway/", url), "");
  EXPECT_EQ(groupingPath(url, "vorpa-demo", "host/1"),
            "/gateway/metrics/job/vorpa-demo/instance@base64/aG9zdC8x");
  // Parses into the same object again: the empty prefix must replace "/gateway", or the path below
  // would still start with it.
  ASSERT_EQ(parsePushUrl("http://gw:9091", url), "");
  EXPECT_EQ(groupingPath(url, "a b", ""), "/metrics/job@base64/YSBi/instance@base64/=");
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
