// SPDX-License-Identifier: MIT
#include "answer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "rendered.h"
#include "sample_chain.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace watch {
namespace {

namespace http = boost::beast::http;

// Checks what answerFor() gives for a request, with no socket or server running. The fixture
// renders one sample snapshot up front and hands it out through sources_, so a test can count how
// often an answer asked for it, or make the asking fail. Each test builds a request, passes it
// with sources_ to answerFor(), and reads the status, headers and joined pieces of the Answer. The
// last test takes no fixture: it gives answers straight to sealed(), the step that sets version,
// length and connection headers.
class AnswerTest : public ::testing::Test {
 protected:
  AnswerTest() {
    options_.labels = {{"job", "test"}};
    options_.describer = snapshot::testing::sampleDescriber();
    snapshot::PhaseTracker tracker;
    // Labels and describer must be set in options_ before this line, which passes options_ on to
    // the rendering.
    rendered_ = std::make_shared<Rendered>(
        tracker.follow(snapshot::takeSnapshot(sample_.registry), options_.describer), options_);
    // Counts the call before it may throw, so a failed snapshot counts as well. The lambda returns
    // its own shared_ptr to rendered_, so an answer can outlive the fixture's reference.
    sources_.snapshot = [this] {
      ++snapshots_;
      if (failing_) throw std::runtime_error("source down");
      return rendered_;
    };
    // Ignores the format, so both formats get the same 16 bytes, newline included, that the
    // OpenMetrics test looks for at the end.
    sources_.serverMetrics = [](MetricsFormat) { return std::string("server_metric 1\n"); };
  }

  // An empty accept or encoding leaves its header out instead of sending an empty one; 11 is
  // Beast's number for HTTP/1.1.
  static Request request(http::verb method, const char* target, const char* accept = "",
                         const char* encoding = "") {
    Request made{method, target, 11};
    made.set(http::field::host, "localhost");
    if (*accept != '\0') made.set(http::field::accept, accept);
    if (*encoding != '\0') made.set(http::field::accept_encoding, encoding);
    return made;
  }

  static std::string body(const Answer& answer) {
    std::string joined;
    for (const Piece& piece : answer.pieces) joined += piece.bytes;
    return joined;
  }

  snapshot::testing::SampleChain sample_;
  RenderOptions options_;
  std::shared_ptr<Rendered> rendered_;  // the one snapshot every answer here takes
  AnswerSources sources_;
  int snapshots_ = 0;
  bool failing_ = false;
};

struct RouteCase {
  const char* target;
  int status;
  const char* contentType;
  bool snapshot;  // whether the answer takes one
};

// A query does not change the route, but a trailing slash does: "/metrics/" is not "/metrics".
// "/events" takes no snapshot while its answer is built.
constexpr RouteCase kRouteCases[] = {
    {"/", 200, "text/html; charset=utf-8", false},
    {"/?x=1", 200, "text/html; charset=utf-8", false},
    {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", true},
    {"/progress.json", 200, "application/json", true},
    {"/events", 200, "text/event-stream", false},
    {"/nowhere", 404, "text/plain; charset=utf-8", false},
    {"/metrics/", 404, "text/plain; charset=utf-8", false},
};

// Every route, GET then HEAD: the same status and headers, the common
// ones once each; HEAD without the body but with its length.
TEST_F(AnswerTest, HeadAnswersAsGetWithoutTheBody) {
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.target);
    const int before = snapshots_;
    const Answer get = answerFor(request(http::verb::get, c.target), sources_);
    // Compared before the HEAD request is made, so that what HEAD takes does not count here.
    EXPECT_EQ(snapshots_ - before, c.snapshot ? 1 : 0);
    const Answer head = answerFor(request(http::verb::head, c.target), sources_);
    EXPECT_EQ(static_cast<int>(get.status), c.status);
    EXPECT_EQ(head.status, get.status);
    EXPECT_EQ(get.header("Content-Type"), c.contentType);
    EXPECT_EQ(head.header("Content-Type"), c.contentType);
    EXPECT_TRUE(head.pieces.empty());
    // Counts the entries in headers itself, since header() gives one value and would not show a
    // duplicate.
    for (const char* common : {"X-Content-Type-Options", "Connection"}) {
      EXPECT_EQ(std::count_if(get.headers.begin(), get.headers.end(),
                              [common](const auto& header) { return header.first == common; }),
                1)
          << common;
    }
    EXPECT_EQ(get.header("Connection"), "close");
    if (get.stream) {
      // A stream's length is not known when its headers go out, so GET states none and the close
      // ends the body; HEAD sends nothing and says 0.
      EXPECT_EQ(get.header("Content-Length"), "");
      EXPECT_EQ(head.header("Content-Length"), "0");
    } else {
      EXPECT_FALSE(get.pieces.empty());
      EXPECT_EQ(get.header("Content-Length"), std::to_string(get.size()));
      EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length"));
    }
  }
}

TEST_F(AnswerTest, OtherMethodsGet405WithAllow) {
  for (const http::verb method : {http::verb::post, http::verb::put, http::verb::delete_}) {
    for (const char* target : {"/", "/metrics", "/events"}) {
      const Answer got = answerFor(request(method, target), sources_);
      EXPECT_EQ(got.status, http::status::method_not_allowed) << target;
      EXPECT_EQ(got.header("Allow"), "GET, HEAD");
      EXPECT_EQ(needOf(request(method, target)), Need::kNothing);
    }
  }
  // Over all nine requests: a refused method never reaches the snapshot source.
  EXPECT_EQ(snapshots_, 0);
}

// The metrics, then the server's own, then the one "# EOF" in OpenMetrics.
TEST_F(AnswerTest, OpenMetricsEndsOnceAfterTheServersOwnMetrics) {
  const std::string open = body(
      answerFor(request(http::verb::get, "/metrics", "application/openmetrics-text"), sources_));
  const std::string end = "server_metric 1\n# EOF\n";
  // Guards the unsigned subtraction below, which would wrap for a shorter body.
  ASSERT_GE(open.size(), end.size());
  EXPECT_EQ(open.substr(open.size() - end.size()), end);
  // find() gives the first match and "# EOF\n" is 6 bytes, so a match at size - 6 means there is
  // none earlier.
  EXPECT_EQ(open.find("# EOF"), open.size() - 6);
  const std::string text = body(answerFor(request(http::verb::get, "/metrics"), sources_));
  EXPECT_EQ(text.find("# EOF"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 16), "server_metric 1\n");
}

TEST_F(AnswerTest, GzipIsTheSameBytesCompressed) {
  const Answer plain = answerFor(request(http::verb::get, "/metrics"), sources_);
  const Answer zipped = answerFor(request(http::verb::get, "/metrics", "", "gzip"), sources_);
  EXPECT_EQ(zipped.header("Content-Encoding"), "gzip");
  EXPECT_EQ(zipped.header("Vary"), "Accept-Encoding");
  const std::string compressed = body(zipped);
  // The 16 spare bytes let a body somewhat longer than the plain one still inflate, and so fail as
  // a difference in the last comparison.
  std::string inflated(body(plain).size() + 16, '\0');
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  ASSERT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
  stream.avail_out = static_cast<uInt>(inflated.size());
  // With Z_FINISH the whole input goes in one call; Z_STREAM_END comes only once the trailer's
  // checksum and length have matched.
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  inflated.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(inflated, body(plain));
}

// The answers of one snapshot share its body, and hold it: no copy each.
TEST_F(AnswerTest, AnswersShareTheirSnapshotsBody) {
  const Answer a = answerFor(request(http::verb::get, "/progress.json"), sources_);
  const Answer b = answerFor(request(http::verb::get, "/progress.json"), sources_);
  ASSERT_EQ(a.pieces.size(), 1u);
  // Compares addresses, not text: equal bytes in two copies would fail.
  EXPECT_EQ(a.pieces[0].bytes.data(), b.pieces[0].bytes.data());
  const std::weak_ptr<Rendered> held = rendered_;
  // Drops the fixture's reference, leaving those of the answers. The source would return null from
  // here on, so no request may follow.
  rendered_.reset();
  EXPECT_FALSE(held.expired());  // a and b hold it
}

TEST_F(AnswerTest, SnapshotThatFailsGives500) {
  failing_ = true;
  const Answer got = answerFor(request(http::verb::get, "/progress.json"), sources_);
  EXPECT_EQ(got.status, http::status::internal_server_error);
  // The error answer has its length set like any other.
  EXPECT_EQ(got.header("Content-Length"), std::to_string(got.size()));
}

TEST(SealedTest, SetsTheCommonHeadersOnceAndKeepsTheVersion) {
  Answer answer = retryLater(http::status::service_unavailable, "busy", 0);
  // A conflicting value set beforehand, which sealed() must replace with "close".
  answer.headers.emplace_back("Connection", "keep-alive");
  Request old{http::verb::get, "/", 10};
  // Sealing twice must change nothing more: Content-Length is still there once.
  const Answer done = sealed(sealed(std::move(answer), &old), &old);
  EXPECT_EQ(done.version, 10u);
  EXPECT_EQ(done.header("Retry-After"), "1");
  EXPECT_EQ(done.header("Connection"), "close");
  EXPECT_EQ(std::count_if(done.headers.begin(), done.headers.end(),
                          [](const auto& header) { return header.first == "Content-Length"; }),
            1);
  // "busy" has 4 bytes and the body 5, so the text gains one byte on its way into the answer.
  EXPECT_EQ(done.header("Content-Length"), "5");
  // Without a request to take the version from, the answer is HTTP/1.1.
  EXPECT_EQ(sealed(textAnswer(http::status::bad_request, "x"), nullptr).version, 11u);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
