// SPDX-License-Identifier: MIT
#include "request_checks.h"

#include "request_head.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vorpa {
namespace watch {
namespace {

namespace http = boost::beast::http;

// One Host header value and the verdict expected from each of three rules. The test builds all
// three rules for each row, so a new row must settle all three answers.
struct HostCase {
  const char* host;
  bool onLoopback;      // allowed while listening on loopback, no extra names
  // Once an extra name is given, loopback names get no pass on another address: "localhost" is
  // false here though it is true in the other two columns.
  bool withExtraName;   // on another address, with the extra name "watch.example"
  bool onOtherAddress;  // on another address with no extra names
};

// Printed as their text: the bytes of the structs hold padding.
void PrintTo(const HostCase& c, std::ostream* out) { *out << '"' << c.host << '"'; }

class HostRuleAllows : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostRuleAllows, OnlyTheNamesOfItsAddress) {
  const HostCase& c = GetParam();
  EXPECT_EQ(HostRule(true, {}).allows(c.host), c.onLoopback) << c.host;
  // The rule is given "Watch.Example" while the row says "watch.example:443", so this holds only
  // if letter case is ignored and the port is left out of the comparison.
  EXPECT_EQ(HostRule(false, {"Watch.Example"}).allows(c.host), c.withExtraName) << c.host;
  // Without names to compare, a foreign but well-formed host such as "rebind.test:9464" passes, so
  // what this rule still refuses is malformed text.
  EXPECT_EQ(HostRule(false, {}).allows(c.host), c.onOtherAddress) << c.host;
}

// "localhost.rebind.test" and "127.0.0.1.rebind.test" begin with an allowed name, so a prefix
// match would wrongly let them in on loopback. The last four rows, an empty port, a port with a
// letter, an unclosed bracket and an empty value, are refused by all three rules.
INSTANTIATE_TEST_SUITE_P(Hosts, HostRuleAllows,
                         ::testing::Values(HostCase{"localhost", true, false, true},
                                           HostCase{"LOCALHOST:9464", true, false, true},
                                           HostCase{"127.0.0.1:9464", true, false, true},
                                           HostCase{"[::1]:9464", true, false, true},
                                           HostCase{"[::1]", true, false, true},
                                           HostCase{"rebind.test:9464", false, false, true},
                                           HostCase{"localhost.rebind.test", false, false, true},
                                           HostCase{"127.0.0.1.rebind.test", false, false, true},
                                           HostCase{"watch.example:443", false, true, true},
                                           HostCase{"localhost:", false, false, false},
                                           HostCase{"localhost:94x4", false, false, false},
                                           HostCase{"[::1", false, false, false},
                                           HostCase{"", false, false, false}));

// A request to build and the status its check must give, where 0 means accepted. The version is
// ten times the major number plus the minor, so 11 is HTTP/1.1 and 10 is HTTP/1.0.
struct RequestCase {
  const char* name;
  unsigned version;
  // A list of pairs, not a map, so that a row can repeat a name.
  std::vector<std::pair<std::string, std::string>> fields;
  int status;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class CheckRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CheckRequest, RefusesWhatTwoServersCouldReadTwoWays) {
  const RequestCase& c = GetParam();
  Request request{http::verb::get, "/metrics", c.version};
  // insert() adds a further line for a name already present, where set() would replace it;
  // TwoHosts and TwoLengths need both lines.
  for (const auto& [name, value] : c.fields) request.insert(name, value);
  EXPECT_EQ(checkRequest(request, HostRule(true, {})).status, c.status);
}

// Repeated Host or Content-Length lines get 400 even when their values agree, while a single
// well-formed but foreign host gets 421. The ControlByte literal is split after \x01 because a hex
// escape takes in every hex digit that follows, and "b" is one.
INSTANTIATE_TEST_SUITE_P(
    Requests, CheckRequest,
    ::testing::Values(
        RequestCase{"Plain", 11, {{"Host", "localhost"}}, 0},
        RequestCase{"OldWithoutHost", 10, {}, 0}, RequestCase{"NoHost", 11, {}, 400},
        RequestCase{"TwoHosts", 11, {{"Host", "localhost"}, {"Host", "localhost"}}, 400},
        RequestCase{"ForeignHost", 11, {{"Host", "rebind.test"}}, 421},
        RequestCase{"TwoLengths",
                    11,
                    {{"Host", "localhost"}, {"Content-Length", "1"}, {"Content-Length", "1"}},
                    400},
        RequestCase{"ListedLength", 11, {{"Host", "localhost"}, {"Content-Length", "1, 1"}}, 400},
        RequestCase{
            "LengthAndChunked",
            11,
            {{"Host", "localhost"}, {"Content-Length", "1"}, {"Transfer-Encoding", "chunked"}},
            400},
        RequestCase{"ControlByte",
                    11,
                    {{"Host", "localhost"},
                     {"X-A", std::string("a\x01"
                                         "b")}},
                    400},
        RequestCase{"Tab", 11, {{"Host", "localhost"}, {"X-A", "a\tb"}}, 0},
        RequestCase{"Delete", 11, {{"Host", "localhost"}, {"X-A", "a\x7f"}}, 400}),
    [](const ::testing::TestParamInfo<RequestCase>& param) {
      // The row's name becomes part of the test's name, so it must be unique and hold only
      // letters, digits and underscores.
      return std::string(param.param.name);
    });

TEST(CheckRequest, BoundsTheTargetAndTheLines) {
  Request longTarget{http::verb::get, std::string(kMaxTargetBytes + 1, 'a'), 11};
  longTarget.insert("Host", "localhost");
  EXPECT_EQ(checkRequest(longTarget, HostRule(true, {})).status, 414);
  Request manyLines{http::verb::get, "/", 11};
  manyLines.insert("Host", "localhost");
  // With the Host line already in, this makes kMaxHeaderLines + 1 lines, one over the limit.
  for (std::size_t i = 0; i < kMaxHeaderLines; ++i) manyLines.insert("X-A", "b");
  EXPECT_EQ(checkRequest(manyLines, HostRule(true, {})).status, 431);
}

// Where a head ends, fed a byte at a time as the bytes arrive: after its
// blank line, or at its first bare LF, never later.
TEST(HeadEnd, EndsAtTheBlankLineOrAtOnceAtABareLf) {
  using Found = HeadEnd::Found;
  struct Case {
    std::string bytes;
    std::size_t end;  // bytes up to and with the one that ends the head; 0: not ended
    Found found;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nrest", 27, Found::kBlankLine},
      {"GET / HTTP/1.1\nHost: a\n\n", 15, Found::kBareLf},
      {"GET / HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", 24, Found::kBareLf},
      {"\n", 1, Found::kBareLf},
      // CR alone is no line end here; the parser refuses it later.
      {"GET / HTTP/1.1\r\rHost: a\r\n\r\n", 27, Found::kBlankLine},
      {"GET / HTTP/1.1\r\nHost: a\r\n", 0, Found::kNothing},
      {"GET / HTTP/1.1\r\n\r", 0, Found::kNothing},
  };
  for (const Case& c : cases) {
    // The scanner carries what it has seen from byte to byte, so each row needs a new one.
    HeadEnd scanner;
    std::size_t end = 0;
    Found found = Found::kNothing;
    for (std::size_t i = 0; i < c.bytes.size() && found == Found::kNothing; ++i) {
      found = scanner.next(c.bytes[i]);
      // i is an index and end a count, hence the one added. If nothing is found, end stays 0.
      if (found != Found::kNothing) end = i + 1;
    }
    EXPECT_EQ(found, c.found) << c.bytes;
    EXPECT_EQ(end, c.end) << c.bytes;
  }
}

// A head as a connection reads it: cut where headEnd() says, then parsed
// and checked, with the status each shape gets.
TEST(ParseRequestHead, RefusesFoldsBareLfsAndWhatTheChecksRefuse) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"Plain", "GET /metrics HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\n\r\n", 0},
      {"FoldedBySpace", "GET / HTTP/1.1\r\nHost: localhost\r\nX-A: a\r\n b\r\n\r\n", 400},
      {"FoldedByTab", "GET / HTTP/1.1\r\nHost: localhost\r\nX-A: a\r\n\tb\r\n\r\n", 400},
      {"FoldedFirstLine", "GET / HTTP/1.1\r\n Host: localhost\r\n\r\n", 400},
      {"BareLf", "GET / HTTP/1.1\nHost: localhost\n\n", 400},
      {"NoVersion", "GET /\r\nHost: localhost\r\n\r\n", 400},
      {"Version2", "GET / HTTP/2.0\r\nHost: localhost\r\n\r\n", 400},
      {"TwoHosts", "GET / HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400},
      {"ForeignHost", "GET / HTTP/1.1\r\nHost: rebind.test\r\n\r\n", 421},
      {"Http10", "HEAD / HTTP/1.0\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t end = headEnd(c.bytes);
    // A head that has not ended gives 0, and the parser would then be handed an empty head. A
    // failure here leaves the whole test, so later rows do not run.
    ASSERT_GT(end, 0u);
    const ParsedHead parsed =
        parseRequestHead(std::string_view(c.bytes).substr(0, end), HostRule(true, {}));
    EXPECT_EQ(parsed.refusal.status, c.status) << parsed.refusal.reason;
  }
  // The X-A value alone fills kMaxHeaderBytes, so the lines around it put the head over. It goes
  // to the parser without headEnd(), so the 431 comes from parseRequestHead() itself.
  const std::string huge =
      "GET / HTTP/1.1\r\nHost: localhost\r\nX-A: " + std::string(kMaxHeaderBytes, 'a') + "\r\n\r\n";
  EXPECT_EQ(parseRequestHead(huge, HostRule(true, {})).refusal.status, 431);
  // The last CRLF only closes the Host line; with no blank line after it the head is still open.
  EXPECT_EQ(headEnd("GET / HTTP/1.1\r\nHost: a\r\n"), 0u);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
