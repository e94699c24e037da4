// SPDX-License-Identifier: MIT
#include "vorpa/watch/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "long_chain.h"
#include "sample_chain.h"
#include "vorpa/watch/exposition.h"

namespace vorpa {
namespace watch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Bounds every wait: long enough for a slow sanitizer or valgrind run,
// short enough that a hang fails the test instead of the whole run.
constexpr seconds kPatience{20};

class ServerTest : public ::testing::Test {
 protected:
  // The server calls take() on this object, so it has to go before the chain, mutexes and counters
  // that take() uses.
  ~ServerTest() override { server_.reset(); }

  // Starts a server on a free loopback port with options (port and labels
  // set here unless given).
  void start(ServerOptions options = {}) {
    // Filled in only where a test left them unset. The expected metric lines hold job="test" and
    // the JSON checks look for "phase at N", so changing these defaults breaks those tests.
    if (options.labels.empty()) options.labels = {{"job", "test"}};
    if (!options.describer.describe) options.describer = snapshot::testing::sampleDescriber();
    if (!options.describe) {
      options.describe = [](const snapshot::PhaseSnapshot& phase, nlohmann::ordered_json& object) {
        object["name"] = "phase at " + std::to_string(phase.position);
      };
    }
    server_ = std::make_unique<Server>([this] { return take(); }, std::move(options));
    // A failed ASSERT returns from start() alone; the test that called it runs on.
    ASSERT_EQ(server_->start(), "");
    ASSERT_GT(server_->port(), 0);
  }

  // Called by the server, possibly while the test thread looks on, hence the atomics and
  // callsMutex_. A call is counted and stamped before it sleeps or throws, so failed calls count
  // as well.
  snapshot::Snapshot take() {
    const auto began = std::chrono::steady_clock::now();
    calls_.fetch_add(1);
    {
      // A mutex apart from mutex_, so that noting a call does not wait for a test that holds the
      // chain's lock.
      std::lock_guard<std::mutex> hold(callsMutex_);
      callTimes_.push_back(began);
    }
    // As long as a host's lock could be held for a chain of many phases.
    std::this_thread::sleep_for(slowness_.load());
    if (failing_.load()) throw std::runtime_error("source down");
    return snapshot::takeSnapshot(mutex_, sample_.registry);
  }

  // Sends GET path until done(answer), or for the tests' patience: the
  // first answer after a snapshot's window has run out comes from a new
  // one, however long the window (the refresh interval, or 50 times as
  // long as the source's call took) lasts on a loaded machine.
  template <class Done>
  httplib::Result sendUntil(const std::string& path, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (true) {
      httplib::Result got = send("GET", path);
      if ((got && done(*got)) || std::chrono::steady_clock::now() >= deadline) return got;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  std::vector<std::chrono::steady_clock::time_point> callTimes() {
    std::lock_guard<std::mutex> hold(callsMutex_);
    return callTimes_;
  }

  httplib::Client client() const {
    httplib::Client made("127.0.0.1", server_->port());
    made.set_read_timeout(kPatience);
    made.set_write_timeout(kPatience);
    return made;
  }

  httplib::Result send(const std::string& method, const std::string& path,
                       const httplib::Headers& headers = {}) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = headers;
    return client().send(request);
  }

  snapshot::testing::SampleChain sample_;
  std::mutex mutex_;
  std::atomic<int> calls_{0};
  std::atomic<bool> failing_{false};
  std::atomic<milliseconds> slowness_{milliseconds(0)};
  std::mutex callsMutex_;
  std::vector<std::chrono::steady_clock::time_point> callTimes_;
  std::unique_ptr<Server> server_;
};

struct Route {
  const char* path;
  const char* contentType;
  const char* cacheControl;  // empty for none
  const char* bodyHas;
};

// The hash phase has processed 250 in the JSON, while the metric is in bytes: 250 * 1024 = 256000.
constexpr Route kRoutes[] = {
    {"/", "text/html; charset=utf-8", "", "new EventSource("},
    {"/metrics", "text/plain; version=0.0.4; charset=utf-8", "",
     "vorpa_phase_processed_bytes{job=\"test\",phase=\"hash\",parent=\"\"} 256000\n"},
    {"/progress.json", "application/json", "no-store", "\"name\":\"phase at 3\""},
};

TEST_F(ServerTest, EachRouteAnswersGetAndHeadWithItsContentType) {
  start();
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.path);
    const httplib::Result get = send("GET", route.path);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->get_header_value("Content-Type"), route.contentType);
    EXPECT_EQ(get->get_header_value("X-Content-Type-Options"), "nosniff");
    // A missing header reads as an empty string, which is how the rows with an empty cacheControl
    // say that there is none.
    EXPECT_EQ(get->get_header_value("Cache-Control"), route.cacheControl);
    EXPECT_NE(get->body.find(route.bodyHas), std::string::npos);

    const httplib::Result head = send("HEAD", route.path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Type"), route.contentType);
    EXPECT_EQ(head->body, "");
  }
  // Asked with HEAD alone, because a GET would go on streaming events instead of ending with a
  // body to compare.
  const httplib::Result head = send("HEAD", "/events");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Type"), "text/event-stream");
  EXPECT_EQ(head->get_header_value("Cache-Control"), "no-store");
}

TEST_F(ServerTest, PageIsSelfContainedAndItsPolicyAllowsNothingFromElsewhere) {
  start();
  const httplib::Result page = send("GET", "/");
  ASSERT_TRUE(page);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
  // Substrings that a source outside the server would need: a scheme, a "//" or a wildcard.
  // "https:" does not contain "http:", so both are listed.
  for (const char* external : {"http:", "https:", "//", "*"}) {
    EXPECT_EQ(policy.find(external), std::string::npos) << external;
  }
  // Ways for a page to fetch something or to write text as markup. The search is plain, so even a
  // script comment that holds one of these words fails the test.
  for (const char* fetched : {"src=", "href=", "@import", "url(", "innerHTML", "outerHTML"}) {
    EXPECT_EQ(page->body.find(fetched), std::string::npos) << fetched;
  }
}

TEST_F(ServerTest, JsonCarriesTheChainLabelsAndDescriber) {
  start();
  const httplib::Result got = send("GET", "/progress.json");
  ASSERT_TRUE(got);
  const nlohmann::json json = nlohmann::json::parse(got->body);
  EXPECT_EQ(json["labels"]["job"], "test");
  ASSERT_EQ(json["phases"].size(), 4u);
  EXPECT_EQ(json["phases"][2]["parent_position"], 1);
  EXPECT_EQ(json["phases"][1]["processed"], 250);
  // Compared after parsing, so the hostile text has to survive the JSON escaping unchanged.
  EXPECT_EQ(json["phases"][1]["lists"]["texts"]["values"][0], snapshot::testing::hostileTexts()[0]);
}

// A feed's describer and job come through the tracker to every body; a
// job that failed says so, its reason in the JSON only.
TEST_F(ServerTest, ServesAFeedsJobAndDescriber) {
  snapshot::Feed feed;
  feed.source = [this] {
    snapshot::Snapshot taken = take();
    taken.job = {snapshot::Outcome::kFailed, "disk \"full\"\n", 1700000000, 1700000090};
    return taken;
  };
  feed.describer = snapshot::testing::sampleDescriber();
  ServerOptions options;
  options.labels = {{"job", "test"}};
  server_ = std::make_unique<Server>(std::move(feed), std::move(options));
  ASSERT_EQ(server_->start(), "");

  const httplib::Result json = send("GET", "/progress.json");
  ASSERT_TRUE(json);
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json->body);
  EXPECT_EQ(parsed["job"].dump(),
            R"({"state":"failed","reason":"disk \"full\"\n","started":1700000000.0,)"
            R"("finished":1700000090.0,"seconds":90.0})");
  EXPECT_EQ(parsed["phases"][1]["name"], "hash");
  for (const char* accept : {"text/plain", "application/openmetrics-text; version=1.0.0"}) {
    const httplib::Result metrics = send("GET", "/metrics", {{"Accept", accept}});
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("vorpa_job_state{job=\"test\",vorpa_job_state=\"failed\"} 1\n"),
              std::string::npos)
        << accept;
    EXPECT_NE(metrics->body.find("vorpa_job_finished_timestamp_seconds{job=\"test\"} 1700000090\n"),
              std::string::npos)
        << accept;
    EXPECT_EQ(metrics->body.find("full"), std::string::npos) << accept;
  }
}

// The tracker sees each snapshot the server takes: a start stays as first
// seen, an end shows once a later snapshot has it; the options reach the
// exposition.
TEST_F(ServerTest, TracksEachPhasesTimesAcrossSnapshots) {
  ServerOptions options;
  options.refreshInterval = milliseconds(1);
  options.exposition.exposeCurrentText = true;
  start(options);
  const auto phases = [this] {
    const httplib::Result got = send("GET", "/progress.json");
    EXPECT_TRUE(got);
    return got ? nlohmann::json::parse(got->body) : nlohmann::json();
  };
  const nlohmann::json first = phases();
  const double takenAt = first["taken_at"].get<double>();
  EXPECT_NEAR(first["phases"][1]["started_at"].get<double>(), takenAt, 0.001);
  EXPECT_TRUE(first["phases"][2]["finished_at"].is_null());
  EXPECT_EQ(first["phases"][2]["identity"], "file");
  EXPECT_EQ(first["phases"][2]["name"], "phase at 2");  // the JSON hook goes last
  {
    std::lock_guard<std::mutex> hold(mutex_);
    sample_.file->setPhaseStatus(Vp_Phase::kStatus4);
  }
  const httplib::Result changed = sendUntil("/progress.json", [](const httplib::Response& got) {
    return nlohmann::json::parse(got.body)["phases"][2]["state"] == "finished";
  });
  ASSERT_TRUE(changed);
  const nlohmann::json later = nlohmann::json::parse(changed->body);
  EXPECT_EQ(later["phases"][1]["started_at"], first["phases"][1]["started_at"]);
  EXPECT_GT(later["phases"][2]["finished_at"].get<double>(), takenAt);
  EXPECT_EQ(later["phases"][2]["state"], "finished");

  const httplib::Result metrics = send("GET", "/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("vorpa_phase_finished_timestamp_seconds{job=\"test\",phase=\"file\","
                               "parent=\"hash\"} "),
            std::string::npos);
  EXPECT_NE(metrics->body.find("vorpa_phase_text_info{job=\"test\",phase=\"hash\",parent=\"\","),
            std::string::npos);
}

TEST_F(ServerTest, OtherMethodsGet405AndOtherPaths404) {
  start();
  for (const char* path : {"/", "/metrics", "/progress.json", "/events"}) {
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      const httplib::Result got = send(method, path);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->status, 405);
      EXPECT_EQ(got->get_header_value("Allow"), "GET, HEAD");
    }
  }
  // An unknown path is 404 whatever the method, so the path is judged before the method: POST gets
  // 404 here and not 405. A trailing slash, an added suffix or a doubled slash makes a different
  // path.
  for (const char* path : {"/index.html", "/metrics/", "/progress.json.bak", "/events/1", "//"}) {
    for (const char* method : {"GET", "HEAD", "POST"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      const httplib::Result got = send(method, path);
      ASSERT_TRUE(got);
      EXPECT_EQ(got->status, 404);
    }
  }
}

TEST_F(ServerTest, OversizeHeaderBlockGets431AndTheServerGoesOn) {
  start();
  httplib::Headers many;
  // Each line takes 24 to 27 bytes with its line end, which makes about 53 kB of headers in all.
  for (int i = 0; i < 2000; ++i) many.emplace("X-Filler-" + std::to_string(i), "0123456789");
  const httplib::Result got = send("GET", "/metrics", many);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 431);
  const httplib::Result after = send("GET", "/metrics");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

struct Negotiation {
  const char* accept;
  bool openMetrics;
};

// The higher q wins: 0.5 for OpenMetrics beats 0.4 for plain text in the fourth row, and 0.2 loses
// to 0.9 in the last. A type without a q counts as 1.
constexpr Negotiation kNegotiations[] = {
    {"", false},
    {"text/plain", false},
    {"application/openmetrics-text; version=1.0.0", true},
    {"application/openmetrics-text;version=1.0.0;q=0.5,text/plain;version=0.0.4;q=0.4,*/*;q=0.1",
     true},
    {"application/openmetrics-text;q=0.2,text/plain;q=0.9", false},
};

TEST_F(ServerTest, AcceptHeaderPicksTheMetricsFormat) {
  start();
  for (const Negotiation& negotiation : kNegotiations) {
    SCOPED_TRACE(negotiation.accept);
    httplib::Headers headers;
    if (*negotiation.accept != '\0') headers.emplace("Accept", negotiation.accept);
    const httplib::Result got = send("GET", "/metrics", headers);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    const MetricsFormat format =
        negotiation.openMetrics ? MetricsFormat::kOpenMetrics : MetricsFormat::kPrometheusText;
    EXPECT_EQ(got->get_header_value("Content-Type"), contentType(format));
    // "# EOF" closes an OpenMetrics body and is missing from the plain format, so this ties the
    // body to the Content-Type checked above.
    EXPECT_EQ(got->body.find("# EOF") != std::string::npos, negotiation.openMetrics);
  }
}

TEST_F(ServerTest, OneSnapshotAnswersEveryRequestOfItsWindow) {
  ServerOptions options;
  // Far longer than the test runs, so a second call of the source can only mean that the window
  // was not shared. Eight threads make 5 * 3 requests each, 120 in all, and race for the first
  // snapshot too.
  options.refreshInterval = std::chrono::hours(1);
  start(options);
  std::vector<std::thread> clients;
  std::vector<std::string> bodies(8);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Each thread writes its own element and the vector is not resized meanwhile, so bodies needs
    // no lock.
    clients.emplace_back([this, i, &bodies] {
      for (int n = 0; n < 5; ++n) {
        send("GET", "/metrics");
        send("GET", "/metrics", {{"Accept", "application/openmetrics-text"}});
        const httplib::Result got = send("GET", "/progress.json");
        if (got) bodies[i] = got->body;
      }
    });
  }
  for (std::thread& thread : clients) thread.join();
  EXPECT_EQ(calls_.load(), 1);
  for (const std::string& body : bodies) EXPECT_EQ(body, bodies.front());
}

TEST_F(ServerTest, SnapshotIsTakenAnewAfterItsWindow) {
  ServerOptions options;
  options.refreshInterval = milliseconds(20);
  start(options);
  ASSERT_TRUE(send("GET", "/progress.json"));
  {
    std::lock_guard<std::mutex> hold(mutex_);
    sample_.hash->setNumProcessed(600);
  }
  const httplib::Result got = sendUntil("/progress.json", [](const httplib::Response& answer) {
    return nlohmann::json::parse(answer.body)["phases"][1]["processed"] == 600;
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(nlohmann::json::parse(got->body)["phases"][1]["processed"], 600);
  EXPECT_EQ(calls_.load(), 2);
}

// A new snapshot is followed while others are rendered on the workers,
// and each describes phases: the host's describer is still called one
// call at a time.
TEST_F(ServerTest, DescriberIsCalledOneCallAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  ServerOptions options;
  // A snapshot answers for a millisecond, and for one more while read: the
  // next is taken while the last is still rendered.
  options.refreshInterval = milliseconds(1);
  options.writeTimeout = milliseconds(1);
  options.workerThreads = 4;
  options.describer = snapshot::testing::sampleDescriber();
  options.describer.describe = [describe = options.describer.describe, &inside,
                                &most](const snapshot::PhaseSnapshot& phase) {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // As long as a host's describer may take, so that calls would meet.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --inside;
    return describe(phase);
  };
  start(options);
  std::vector<std::thread> clients;
  for (const char* path : {"/metrics", "/progress.json", "/metrics", "/progress.json"}) {
    clients.emplace_back([this, path] {
      for (int i = 0; i < 20; ++i) {
        send("GET", path, {{"Accept", i % 2 == 0 ? "application/openmetrics-text" : "*/*"}});
      }
    });
  }
  for (std::thread& thread : clients) thread.join();
  EXPECT_GT(calls_.load(), 1);
  EXPECT_EQ(most.load(), 1);
}

// The source fails after a success: the old snapshot must not answer for
// the failing one.
TEST_F(ServerTest, SourceThatThrowsGives500OncePerWindowAndTheServerGoesOn) {
  ServerOptions options;
  // The failed call's window: long enough for the requests after it on a
  // loaded machine under valgrind.
  options.refreshInterval = seconds(3);
  start(options);
  const httplib::Result served = send("GET", "/metrics");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  failing_ = true;
  // The good snapshot answers until its window is out; then the failure.
  const httplib::Result failed =
      sendUntil("/metrics", [](const httplib::Response& got) { return got.status != 200; });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->get_header_value("EXCEPTION_WHAT"), "");
  for (const char* path : {"/progress.json", "/events", "/metrics"}) {
    const httplib::Result got = send("GET", path);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 500) << path;
    EXPECT_EQ(got->get_header_value("EXCEPTION_WHAT"), "");
  }
  EXPECT_EQ(calls_.load(), 2);
  failing_ = false;
  const httplib::Result got =
      sendUntil("/metrics", [](const httplib::Response& answer) { return answer.status != 500; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

// A source as slow as a chain of many phases makes: under requests that
// never pause, the host's lock is taken no more than 2% of the time, and
// the server tells how long it was held.
TEST_F(ServerTest, SlowSourceIsCalledFiftyTimesItsDurationApart) {
  slowness_ = milliseconds(20);
  ServerOptions options;
  // Far below 50 * 20 ms = 1000 ms, so the length of the call sets the spacing and not this
  // interval.
  options.refreshInterval = milliseconds(10);
  start(options);
  std::atomic<bool> asking{true};
  std::vector<std::thread> clients;
  clients.reserve(3);
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([this, &asking] {
      while (asking.load()) send("GET", "/progress.json");
    });
  }
  // Three calls, or as many as come while valgrind makes the first slow.
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       calls_.load() < 3 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  asking = false;
  for (std::thread& thread : clients) thread.join();

  const std::vector<std::chrono::steady_clock::time_point> calls = callTimes();
  // One gap needs two calls; fewer would let the loop below pass without checking anything.
  ASSERT_GE(calls.size(), 2u);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    // Measured from start to start, as take() stamps a call before it sleeps.
    EXPECT_GE(calls[i] - calls[i - 1], milliseconds(1000)) << "call " << i;
  }
  const httplib::Result got = send("GET", "/metrics");
  ASSERT_TRUE(got);
  EXPECT_NE(got->body.find("# TYPE vorpa_watch_snapshot_seconds summary\n"), std::string::npos);
  const std::string count = "vorpa_watch_snapshot_seconds_count ";
  const std::string sum = "vorpa_watch_snapshot_seconds_sum ";
  const std::size_t countAt = got->body.find(count);
  const std::size_t sumAt = got->body.find(sum);
  ASSERT_NE(countAt, std::string::npos) << got->body;
  ASSERT_NE(sumAt, std::string::npos) << got->body;
  const int counted = std::stoi(got->body.substr(countAt + count.size()));
  EXPECT_EQ(counted, calls_.load());
  // Each call sleeps at least 0.02 s, so three calls must add up to 0.06 s or more.
  EXPECT_GE(std::stod(got->body.substr(sumAt + sum.size())), 0.02 * counted);
}

// Options that start() refuses, each with a word its message must hold.
struct BadStart {
  const char* name;
  // A plain function pointer is enough, as the lambdas in the table capture nothing.
  void (*change)(ServerOptions&);
  const char* says;
};

// The "host" row uses a top-level domain reserved never to resolve. The "foreign" row's address is
// from a block reserved for documentation, so it parses but cannot be bound here.
const BadStart kBadStarts[] = {
    {"label",
     [](ServerOptions& o) {
       o.labels = {{"phase", "x"}};
     },
     "phase"},
    {"cap", [](ServerOptions& o) { o.exposition.maxPhases = -1; }, "maxPhases"},
    {"streams", [](ServerOptions& o) { o.maxEventStreams = -1; }, "maxEventStreams"},
    {"connections", [](ServerOptions& o) { o.maxConnections = 0; }, "maxConnections"},
    {"threads", [](ServerOptions& o) { o.workerThreads = 0; }, "workerThreads"},
    {"refresh", [](ServerOptions& o) { o.refreshInterval = milliseconds(0); }, "refreshInterval"},
    {"events", [](ServerOptions& o) { o.eventInterval = milliseconds(-1); }, "eventInterval"},
    {"timeout", [](ServerOptions& o) { o.writeTimeout = milliseconds(0); }, "writeTimeout"},
    {"port", [](ServerOptions& o) { o.port = 70000; }, "port"},
    {"host", [](ServerOptions& o) { o.address = "no-such-host.invalid"; }, "resolve"},
    {"foreign", [](ServerOptions& o) { o.address = "192.0.2.1"; }, "cannot listen"},
};

TEST(ServerStartTest, RefusesBadOptionsAndAddressesAndRunsNothing) {
  std::atomic<int> calls{0};
  for (const BadStart& bad : kBadStarts) {
    SCOPED_TRACE(bad.name);
    ServerOptions options;
    bad.change(options);
    Server server(
        [&calls] {
          ++calls;
          return snapshot::Snapshot{};
        },
        options);
    const std::string error = server.start();
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.url(), "");
  }
  // Counted over all the rows: a refused start must not have asked the source for a snapshot.
  EXPECT_EQ(calls.load(), 0);
}

TEST(ServerStartTest, PortInUseIsRefusedAndStartMayBeTriedAgain) {
  const auto empty = [] { return snapshot::Snapshot{}; };
  Server first(empty, {});
  ASSERT_EQ(first.start(), "");
  ServerOptions same;
  same.port = first.port();
  Server second(empty, same);
  EXPECT_NE(second.start().find("cannot listen"), std::string::npos);
  EXPECT_EQ(second.port(), 0);

  first.stop();
  EXPECT_EQ(first.port(), 0);
  // Takes the very port that was refused above, so stop() must have closed the listener by the
  // time it returned, and a failed start must leave second fit for another try.
  ASSERT_EQ(second.start(), "");
  EXPECT_EQ(second.url(), "http://127.0.0.1:" + std::to_string(same.port) + "/");
  EXPECT_TRUE(httplib::Client("127.0.0.1", same.port).Get("/metrics"));
  second.stop();
  // A second stop() on a stopped server must do no harm.
  second.stop();

  ASSERT_EQ(first.start(), "");  // and again after a stop
  const httplib::Result got = httplib::Client("127.0.0.1", first.port()).Get("/progress.json");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

TEST(ServerStartTest, UrlPutsAnIpv6AddressInBrackets) {
  ServerOptions options;
  options.address = "::1";
  Server server([] { return snapshot::Snapshot{}; }, options);
  const std::string error = server.start();
  // Some machines have no IPv6 loopback, and only that skips the test; another error fails at the
  // next line.
  if (error.find("cannot listen") != std::string::npos) GTEST_SKIP() << "no IPv6 loopback";
  ASSERT_EQ(error, "");
  EXPECT_EQ(server.url(), "http://[::1]:" + std::to_string(server.port()) + "/");
  const httplib::Result got = httplib::Client("::1", server.port()).Get("/metrics");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

// Follows /events on a thread of its own until told to let go or the
// stream ends.
class EventReader {
 public:
  // The thread starts in the body, after the members it uses have been initialized. Get() blocks
  // for the life of the stream and calls the two lambdas, first with the headers and then with
  // each piece of body.
  EventReader(int port, const char* acceptEncoding = nullptr) {
    thread_ = std::thread([this, port, acceptEncoding] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(kPatience);
      httplib::Headers headers;
      if (acceptEncoding != nullptr) headers.emplace("Accept-Encoding", acceptEncoding);
      const httplib::Result result = client.Get(
          "/events", headers,
          [this](const httplib::Response& response) {
            {
              // Stored before setStatus(), so that cacheControl() has its value once status() has
              // returned.
              std::lock_guard<std::mutex> hold(mutex_);
              cacheControl_ = response.get_header_value("Cache-Control");
            }
            setStatus(response.status);
            return true;
          },
          [this](const char* data, std::size_t size) {
            std::lock_guard<std::mutex> hold(mutex_);
            received_.append(data, size);
            changed_.notify_all();
            // Returning false makes httplib drop the connection, which is how letGo() takes
            // effect.
            return !letGo_;
          });
      // Get() also fails after letGo(), but setStatus() keeps the first value, so -1 is seen only
      // when no headers came.
      if (!result) setStatus(-1);
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  // letGo_ is looked at only when data arrives, so the join can last until the next event, the end
  // of the stream or the read timeout. With long event intervals, stop the server first.
  ~EventReader() {
    letGo();
    thread_.join();
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Call it once per reader, as a promise gives out its future a single time. Returns -1 if the
  // request failed before an answer and 0 if kPatience ran out.
  int status() {
    std::future<int> status = status_.get_future();
    return status.wait_for(kPatience) == std::future_status::ready ? status.get() : 0;
  }

  // The answer's Cache-Control, once status() has returned.
  std::string cacheControl() {
    std::lock_guard<std::mutex> hold(mutex_);
    return cacheControl_;
  }

  // Waits for events events in all, or the end; returns what came.
  std::string waitForEvents(std::size_t events) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return ended_ || count(received_) >= events; });
    return received_;
  }

  bool waitForEnd(std::chrono::steady_clock::duration patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return ended_; });
  }

  void letGo() {
    std::lock_guard<std::mutex> hold(mutex_);
    letGo_ = true;
  }

  // Counts the blank lines that end events, so a last event that is only partly received does not
  // count: "data: a\n\ndata: b" gives 1.
  static std::size_t count(const std::string& text) {
    std::size_t events = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos;
         at = text.find("\n\n", at + 2)) {
      ++events;
    }
    return events;
  }

 private:
  void setStatus(int status) {
    // A promise throws when it is set twice, and both the header callback and a failed Get() come
    // here.
    if (!statusSet_.exchange(true)) status_.set_value(status);
  }

  // Guards received_, cacheControl_, letGo_ and ended_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::string cacheControl_;
  bool letGo_ = false;
  bool ended_ = false;
  std::promise<int> status_;
  std::atomic<bool> statusSet_{false};
  std::thread thread_;
};

TEST_F(ServerTest, EventsComeOnePerIntervalUncompressed) {
  ServerOptions options;
  options.eventInterval = milliseconds(50);
  options.refreshInterval = milliseconds(10);
  start(options);
  // Offers compression to show that the events come as plain text all the same.
  EventReader reader(server_->port(), "gzip, deflate, br");
  ASSERT_EQ(reader.status(), 200);
  EXPECT_EQ(reader.cacheControl(), "no-store");
  const std::string events = reader.waitForEvents(3);
  ASSERT_GE(EventReader::count(events), 3u) << events;
  ASSERT_EQ(events.compare(0, 6, "data: "), 0) << events;
  // Skips the six characters of "data: " and stops at the blank line, so the whole JSON has to sit
  // on one data line.
  const std::string first = events.substr(6, events.find("\n\n") - 6);
  EXPECT_EQ(nlohmann::json::parse(first)["phases"].size(), 4u);
}

// An event stream asked for more often than snapshots come gets one event
// per snapshot, not the last one again.
TEST_F(ServerTest, EventsComeNoMoreOftenThanSnapshots) {
  slowness_ = milliseconds(20);
  ServerOptions options;
  options.refreshInterval = milliseconds(10);
  // A 20 ms source allows a snapshot each 50 * 20 ms = 1 s, so about twenty event intervals pass
  // for each new one.
  options.eventInterval = milliseconds(50);
  start(options);
  EventReader reader(server_->port());
  ASSERT_EQ(reader.status(), 200);
  const std::string events = reader.waitForEvents(3);
  ASSERT_GE(EventReader::count(events), 3u) << events;
  std::vector<double> takenAt;
  // Steps past the blank line to the next event. The count asserted above guarantees that find()
  // succeeds for these three.
  for (std::size_t at = 0; takenAt.size() < 3; at = events.find("\n\n", at) + 2) {
    ASSERT_EQ(events.compare(at, 6, "data: "), 0) << events;
    const std::size_t end = events.find("\n\n", at);
    takenAt.push_back(nlohmann::json::parse(events.substr(at + 6, end - at - 6))["taken_at"]);
  }
  // A little under the expected second, which leaves 10 ms for the distance between the source's
  // start and taken_at.
  EXPECT_GE(takenAt[1] - takenAt[0], 0.99);
  EXPECT_GE(takenAt[2] - takenAt[1], 0.99);
}

TEST_F(ServerTest, StopEndsAnEventStreamPromptly) {
  ServerOptions options;
  // After its first event the stream has nothing to send for an hour, so only stop() can end it
  // within kPatience.
  options.eventInterval = std::chrono::hours(1);
  start(options);
  EventReader reader(server_->port());
  ASSERT_EQ(reader.status(), 200);
  ASSERT_EQ(EventReader::count(reader.waitForEvents(1)), 1u);
  const auto before = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, kPatience);
  EXPECT_TRUE(reader.waitForEnd(kPatience));
  EXPECT_EQ(server_->port(), 0);
}

TEST_F(ServerTest, StreamsBeyondTheLimitGet503UntilOneEnds) {
  ServerOptions options;
  options.maxEventStreams = 2;
  // Two more workers than streams, so that the requests below are answered while both streams are
  // open.
  options.workerThreads = 4;
  options.eventInterval = milliseconds(20);
  start(options);
  auto first = std::make_unique<EventReader>(server_->port());
  EventReader second(server_->port());
  ASSERT_EQ(first->status(), 200);
  ASSERT_EQ(second.status(), 200);
  const httplib::Result refused = send("GET", "/events");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(send("GET", "/metrics")->status, 200);  // a worker is left for the rest

  first.reset();  // the server sees it gone at its next event
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Until the server notices that the first stream has gone, new ones are refused. Each round
  // makes a new reader, because status() works once per reader.
  while (status != 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
    EventReader third(server_->port());
    status = third.status();
  }
  EXPECT_EQ(status, 200);
}

// A client that asks for events and never reads them: the server's write
// to it blocks once the socket buffers fill.
// A loopback connection to port with request sent, or -1.
int sentRequest(int port, const std::string& request, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Set before connect(), since the receive window is agreed on while connecting.
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An empty request writes 0 bytes, which equals its size, so "" gives an open connection that
  // has sent nothing. The caller closes the descriptor returned.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

int stalledEventClient(int port) {
  // The small receive buffer lets the server's writes block after little data.
  return sentRequest(port, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n", 4096);
}

// Whether the server closes fd, once it has read all there is, within
// kPatience.
bool closedByServer(int fd) {
  timeval patience{};
  patience.tv_sec = kPatience.count();
  // The limit holds for each read and not for the whole loop: it starts anew whenever data comes.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
  }
  // 0 is an orderly close; a timeout or a reset gives -1 and counts as not closed.
  return got == 0;
}

TEST_F(ServerTest, HostLockIsFreeWhileASlowClientIsWritten) {
  ServerOptions options;
  options.eventInterval = milliseconds(1);
  options.refreshInterval = milliseconds(1);
  // Longer than kPatience, so the lock cannot come free merely because the server gave up on the
  // stalled client.
  options.writeTimeout = std::chrono::minutes(1);
  start(options);
  const int stalled = stalledEventClient(server_->port());
  ASSERT_GE(stalled, 0);
  // Let the buffers fill: the source is then no longer called for it.
  int seen = -1;
  // Two equal counts 100 ms apart mean that the stream has stopped asking for snapshots. Starting
  // from -1 forces at least one wait, and 200 rounds cap it at 20 s.
  for (int i = 0; i < 200 && calls_.load() != seen; ++i) {
    seen = calls_.load();
    std::this_thread::sleep_for(milliseconds(100));
  }

  // Runs on another thread so that wait_for() can tell when the lock stays held.
  std::future<void> locked = std::async(std::launch::async, [this] {
    std::lock_guard<std::mutex> hold(mutex_);
    sample_.hash->setNumProcessed(700);
  });
  EXPECT_EQ(locked.wait_for(kPatience), std::future_status::ready);
  // Once the snapshot before the change is out of its window, which the
  // slowness of a valgrind run stretches.
  nlohmann::json processed;
  // processed starts as JSON null, which differs from 700, so at least one request is made.
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       processed != 700 && std::chrono::steady_clock::now() < deadline;) {
    const httplib::Result got = send("GET", "/progress.json");
    ASSERT_TRUE(got);
    processed = nlohmann::json::parse(got->body)["phases"][1]["processed"];
    if (processed != 700) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(processed, 700);
  close(stalled);
}

// Workers are few: a client that keeps its connection open after its
// answer, as HTTP/1.1 allows, must not hold one of them while it idles.
TEST_F(ServerTest, ConnectionsLeftOpenDoNotHoldTheWorkers) {
  ServerOptions options;
  options.workerThreads = 2;
  options.maxEventStreams = 1;
  // Above kPatience, so a close seen below comes from the answer being finished and not from this
  // deadline.
  options.readTimeout = std::chrono::minutes(1);
  start(options);
  std::vector<int> idle;
  // As many connections as workers: if each one held its worker, none would be left for the last
  // request.
  for (int i = 0; i < options.workerThreads; ++i) {
    idle.push_back(
        sentRequest(server_->port(), "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    ASSERT_GE(idle.back(), 0);
  }
  for (const int fd : idle) {
    EXPECT_TRUE(closedByServer(fd));
    close(fd);
  }
  httplib::Client another = client();
  another.set_read_timeout(seconds(5));
  const httplib::Result got = another.Get("/progress.json");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

// A request's headers have one deadline, however slowly their bytes come.
TEST_F(ServerTest, HeadersHaveOneDeadlineFromAcceptSentSlowlyOrNot) {
  ServerOptions options;
  options.readTimeout = milliseconds(600);
  start(options);
  const int slow = sentRequest(server_->port(), "G");
  const int silent = sentRequest(server_->port(), "");
  ASSERT_GE(slow, 0);
  ASSERT_GE(silent, 0);
  const auto start = std::chrono::steady_clock::now();
  // Sends 39 more bytes at 100 ms each and never the blank line that ends the headers. A deadline
  // renewed by each byte would close after about 3.9 + 0.6 = 4.5 s, beyond the 3 s allowed below.
  std::thread trickle([slow] {
    for (const char byte : std::string("ET /metrics HTTP/1.1\r\nHost: localhost\r\n")) {
      std::this_thread::sleep_for(milliseconds(100));
      // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
      // test program.
      if (::send(slow, &byte, 1, MSG_NOSIGNAL) != 1) return;  // closed: the deadline came
    }
  });
  EXPECT_TRUE(closedByServer(slow));
  const double slowSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(slowSeconds, 3.0);  // not 100 ms more for each of its 40 bytes
  EXPECT_TRUE(closedByServer(silent));
  // Joined before close(), so that the thread cannot send to a descriptor number that has been
  // reused.
  trickle.join();
  close(slow);
  close(silent);
  const httplib::Result got = send("GET", "/metrics");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

// Asks /metrics until the server counts open connections, the asking one
// among them: stop() acts on the connections the server's loop has seen.
bool waitForOpenConnections(httplib::Client& asking, int open) {
  const std::string line = "\nvorpa_watch_connections_open " + std::to_string(open) + "\n";
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    const httplib::Result got = asking.Get("/metrics");
    if (got && got->body.find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

TEST_F(ServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  ServerOptions options;
  options.maxConnections = 3;
  options.maxConnectionsPerAddress = 3;  // every client here is 127.0.0.1
  options.readTimeout = std::chrono::minutes(1);
  start(options);
  // The cap is counted on the server's loop: an event stream is one of
  // its connections once its first event has come.
  std::vector<std::unique_ptr<EventReader>> streams;
  for (int i = 0; i < options.maxConnections; ++i) {
    streams.push_back(std::make_unique<EventReader>(server_->port()));
    ASSERT_EQ(EventReader::count(streams.back()->waitForEvents(1)), 1u);
  }
  const int beyond = sentRequest(server_->port(), "");
  ASSERT_GE(beyond, 0);
  // Within the tests' patience, long before the minute its read would
  // have.
  EXPECT_TRUE(closedByServer(beyond));
  close(beyond);
}

// The answer fd got within milliseconds: its first bytes, or empty when
// none came.
std::string answerWithin(int fd, int waitMs) {
  timeval wait{};
  wait.tv_sec = waitMs / 1000;
  wait.tv_usec = static_cast<suseconds_t>(waitMs % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

constexpr const char* kMetricsRequest = "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n";

// Requests that need a snapshot while the host's lock is held: the first
// takes the one place in flight and waits in the source.
class InFlightTest : public ServerTest {
 protected:
  void startHeld(ServerOptions options) {
    options.maxInFlight = 1;
    start(options);
    hold_.emplace(mutex_);
    first_ = sentRequest(server_->port(), kMetricsRequest);
    ASSERT_GE(first_, 0);
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         calls_.load() == 0 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(calls_.load(), 1);
  }
  // Lets the source go on; the first request is then answered.
  void release() {
    hold_.reset();
    EXPECT_NE(answerWithin(first_, static_cast<int>(kPatience.count()) * 1000).find("200 OK"),
              std::string::npos);
    close(first_);
  }

  std::optional<std::unique_lock<std::mutex>> hold_;
  int first_ = -1;
};

TEST_F(InFlightTest, BeyondThePlacesAndTheWaitingRoomIsRefusedAtOnce) {
  ServerOptions options;
  options.maxWaiting = 0;
  startHeld(options);
  const int second = sentRequest(server_->port(), kMetricsRequest);
  ASSERT_GE(second, 0);
  const std::string refused = answerWithin(second, static_cast<int>(kPatience.count()) * 1000);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos);
  close(second);
  // What needs no snapshot is answered meanwhile.
  const httplib::Result page = send("GET", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  release();
}

// A waiting request has nothing pending on its socket; still its head's
// deadline from accept ends it, long before the place comes.
TEST_F(InFlightTest, WaitingRequestKeepsItsReadDeadline) {
  ServerOptions options;
  options.readTimeout = milliseconds(300);
  startHeld(options);
  const int waiting = sentRequest(server_->port(), kMetricsRequest);
  ASSERT_GE(waiting, 0);
  EXPECT_TRUE(closedByServer(waiting));  // while the lock is still held
  close(waiting);
  hold_.reset();
  close(first_);
}

// A client that closes while its request waits frees its place in the
// waiting room at once: the next one waits instead of getting 503.
TEST_F(InFlightTest, WaitingRequestEndsWhenItsClientCloses) {
  ServerOptions options;
  options.maxWaiting = 1;
  options.readTimeout = std::chrono::minutes(1);
  startHeld(options);
  const int leaving = sentRequest(server_->port(), kMetricsRequest);
  ASSERT_GE(leaving, 0);
  // Waiting, once a third gets 503.
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < deadline;) {
    const int probe = sentRequest(server_->port(), kMetricsRequest);
    const bool refused = answerWithin(probe, 200).rfind("HTTP/1.1 503", 0) == 0;
    close(probe);
    if (refused) break;
  }
  close(leaving);
  int next = -1;
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       next < 0 && std::chrono::steady_clock::now() < deadline;) {
    const int probe = sentRequest(server_->port(), kMetricsRequest);
    if (answerWithin(probe, 200).empty()) {
      next = probe;  // it waits
    } else {
      close(probe);
    }
  }
  ASSERT_GE(next, 0) << "the room stayed full after its client left";
  hold_.reset();
  EXPECT_NE(answerWithin(next, static_cast<int>(kPatience.count()) * 1000).find("200 OK"),
            std::string::npos);
  close(next);
  close(first_);
}

// An answer's write has its own deadline: a client that never reads a
// body bigger than the sockets' buffers is closed by it, though its
// read deadline is a minute away.
TEST(ServerWriteTest, ClientThatNeverReadsIsClosedByTheWriteDeadline) {
  // A body of 5 MB, beyond what the buffers of a stalled client hold.
  testing::LongChain chain(10000);
  std::mutex mutex;
  ServerOptions options;
  options.labels = {{"job", "test"}};
  options.readTimeout = std::chrono::minutes(1);
  options.writeTimeout = milliseconds(300);
  Server server([&] { return snapshot::takeSnapshot(mutex, chain.registry); }, options);
  ASSERT_EQ(server.start(), "");
  const int stalled =
      sentRequest(server.port(), "GET /progress.json HTTP/1.1\r\nHost: localhost\r\n\r\n", 4096);
  ASSERT_GE(stalled, 0);
  // Once the answer has begun (its first bytes, read here, come once the
  // snapshot is rendered, however slowly a sanitizer runs), the client
  // stalls: that is the behaviour under test, well past the deadline.
  std::string received = answerWithin(stalled, 3 * static_cast<int>(kPatience.count()) * 1000);
  ASSERT_FALSE(received.empty());
  std::this_thread::sleep_for(milliseconds(2000));
  timeval patience{};
  patience.tv_sec = kPatience.count();
  setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(stalled, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(got, 0);  // closed, not timed out
  const std::size_t headEnd = received.find("\r\n\r\n");
  const std::size_t length = received.find("Content-Length: ");
  ASSERT_NE(headEnd, std::string::npos);
  ASSERT_NE(length, std::string::npos);
  const std::size_t whole = headEnd + 4 + std::stoul(received.substr(length + 16));
  EXPECT_LT(received.size(), whole);
  close(stalled);
}

// A long chain's first body may come later than its snapshot's window
// would end, counted from when the snapshot was taken: its readers, which
// waited for that body, share it for the write deadline after it, so that
// the next snapshot is not taken while they hold the first.  A describer
// as slow as a host's may be stretches the first render well past the
// deadline here.
TEST(ServerWriteTest, SnapshotAnswersOnForTheReadersOfItsFirstBody) {
  // A body of 5 MB, beyond what the buffers of a stalled client hold.
  testing::LongChain chain(10000);
  std::mutex mutex;
  std::atomic<int> calls{0};
  ServerOptions options;
  options.labels = {{"job", "test"}};
  options.refreshInterval = milliseconds(1);
  // The readers' deadline: long enough for the request below to be
  // decided within it under valgrind, short beside the 20,000 calls.
  options.writeTimeout = seconds(2);
  options.describer = snapshot::testing::sampleDescriber();
  options.describer.describe =
      [describe = options.describer.describe](const snapshot::PhaseSnapshot& phase) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return describe(phase);
      };
  Server server(
      [&] {
        ++calls;
        return snapshot::takeSnapshot(mutex, chain.registry);
      },
      options);
  ASSERT_EQ(server.start(), "");
  const int stalled =
      sentRequest(server.port(), "GET /progress.json HTTP/1.1\r\nHost: localhost\r\n\r\n", 4096);
  ASSERT_GE(stalled, 0);
  // Its first bytes come once the body is rendered, 10,000 descriptions
  // after the snapshot was followed with as many.
  ASSERT_FALSE(answerWithin(stalled, 3 * static_cast<int>(kPatience.count()) * 1000).empty());
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(kPatience);
  const httplib::Result got = client.Get("/metrics");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(calls.load(), 1);
  close(stalled);
}

// A client from 127.0.0.2: loopback answers every 127.x address.
int connectedFrom(const char* from, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ServerTest, OneAddressTakesNoMoreThanItsShareOfConnections) {
  ServerOptions options;
  options.maxConnections = 8;
  options.maxConnectionsPerAddress = 2;
  options.readTimeout = std::chrono::minutes(1);
  start(options);
  httplib::Client asking = client();
  const std::vector<int> idle = {connectedFrom("127.0.0.2", server_->port()),
                                 connectedFrom("127.0.0.2", server_->port())};
  ASSERT_TRUE(waitForOpenConnections(asking, 3));
  const int beyond = connectedFrom("127.0.0.2", server_->port());
  ASSERT_GE(beyond, 0);
  EXPECT_TRUE(closedByServer(beyond));
  close(beyond);
  // Another address still gets in.
  const int other = connectedFrom("127.0.0.3", server_->port());
  const std::string request = kMetricsRequest;
  ASSERT_EQ(write(other, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_NE(answerWithin(other, static_cast<int>(kPatience.count()) * 1000).find("200 OK"),
            std::string::npos);
  close(other);
  for (const int fd : idle) close(fd);
}

// stop() closes what clients hold open, read or not, and does not wait
// for their deadlines of a minute.
TEST_F(ServerTest, StopReturnsAtOnceWhateverTheClientsDo) {
  ServerOptions options;
  options.readTimeout = std::chrono::minutes(1);
  options.writeTimeout = std::chrono::minutes(1);
  start(options);
  std::vector<int> clients;
  clients.reserve(24);
  for (int i = 0; i < 20; ++i) clients.push_back(sentRequest(server_->port(), "GET /met"));
  for (int i = 0; i < 4; ++i) clients.push_back(stalledEventClient(server_->port()));
  httplib::Client asking = client();
  ASSERT_TRUE(waitForOpenConnections(asking, 25));
  const auto start = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
  for (const int fd : clients) {
    // Closed, or reset where the connection still sat in the listen
    // queue when the listener closed (a slow run under valgrind).
    timeval patience{};
    patience.tv_sec = kPatience.count();
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    }
    EXPECT_TRUE(got == 0 || errno == ECONNRESET) << std::strerror(errno);
    close(fd);
  }
}

TEST_F(ServerTest, ServerCountsItsOwnRequestsOnMetrics) {
  start();
  ASSERT_TRUE(send("GET", "/progress.json"));
  ASSERT_TRUE(send("GET", "/no-such-path"));
  const httplib::Result got = send("GET", "/metrics");
  ASSERT_TRUE(got);
  // The /metrics request is not in its own figures: one 200, one 404 and two durations are from
  // the earlier requests, while the one open connection is its own.
  EXPECT_NE(got->body.find("vorpa_watch_requests_total{code=\"200\"} 1\n"), std::string::npos)
      << got->body;
  EXPECT_NE(got->body.find("vorpa_watch_requests_total{code=\"404\"} 1\n"), std::string::npos);
  EXPECT_NE(got->body.find("vorpa_watch_request_duration_seconds_count 2\n"), std::string::npos);
  EXPECT_NE(got->body.find("vorpa_watch_connections_open 1\n"), std::string::npos);
}

// "secret", hashed with bcrypt at cost 4 so that the test stays quick.
constexpr const char* kSecretHash = "$2b$04$8bvC5MAHI/hYmEvrRCVApOQOUg5hypsfdQT.WYhSoZmQ2ffaPkuTu";

TEST_F(ServerTest, BasicAuthLetsInOnlyTheRightPassword) {
  ServerOptions options;
  options.web.users = {{"alice", kSecretHash}};
  start(options);
  const auto status = [this](const httplib::Headers& headers) {
    const httplib::Result got = send("GET", "/progress.json", headers);
    return got ? got->status : -1;
  };
  EXPECT_EQ(status({}), 401);
  EXPECT_EQ(status({httplib::make_basic_authentication_header("alice", "wrong")}), 401);
  // An unknown user gets the same 401 as a wrong password, so the status does not tell which names
  // exist.
  EXPECT_EQ(status({httplib::make_basic_authentication_header("bob", "secret")}), 401);
  EXPECT_EQ(status({httplib::make_basic_authentication_header("alice", "secret")}), 200);
  // Asks another route, so the login is not tied to /progress.json, and looks for the challenge
  // that makes a client ask for a password.
  const httplib::Result refused = send("GET", "/metrics");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("WWW-Authenticate"),
            "Basic realm=\"vorpa\", charset=\"UTF-8\"");
}

// Guesses cost their address a check each, and over the rate get 429
// with no bcrypt; a password that passed lately is let in whatever the
// rate, before any queue.
TEST_F(ServerTest, WrongPasswordsAreLimitedByAddressAndTheRightOneIsNot) {
  ServerOptions options;
  options.web.users = {{"alice", kSecretHash}};
  start(options);
  const httplib::Headers right = {httplib::make_basic_authentication_header("alice", "secret")};
  const httplib::Headers wrong = {httplib::make_basic_authentication_header("alice", "wrong")};
  const auto status = [this](const httplib::Headers& headers) {
    const httplib::Result got = send("GET", "/progress.json", headers);
    return got ? got->status : -1;
  };
  EXPECT_EQ(status(right), 200);
  int unauthorized = 0;
  int last = 0;
  std::string retryAfter;
  for (int i = 0; i < 100 && last != 429; ++i) {
    const httplib::Result got = send("GET", "/progress.json", wrong);
    ASSERT_TRUE(got);
    last = got->status;
    if (last == 401) ++unauthorized;
    retryAfter = got->get_header_value("Retry-After");
  }
  // The burst, and what came back meanwhile at one a second.
  EXPECT_GE(unauthorized, 10);
  EXPECT_EQ(last, 429);
  EXPECT_FALSE(retryAfter.empty());
  EXPECT_EQ(status(right), 200);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
