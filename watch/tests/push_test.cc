// SPDX-License-Identifier: MIT
#include "vorpa/watch/push.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_gateway.h"
#include "push_schedule.h"
#include "temp_dir.h"
#include "tls_context.h"
#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using testing::FakeGateway;
using testing::ReceivedPush;

// Bounds every wait, for slow sanitizer and valgrind runs.
constexpr seconds kPatience{20};

// It ends in a newline, which the final-push test cuts off again: sizeof kBody - 2 leaves out both
// that newline and the terminating NUL.
const char kBody[] = "# TYPE vorpa_phases gauge\nvorpa_phases 4\n";

// Read from the wall clock, not from Clock, because it is compared with a stamp in Unix seconds
// that the pusher writes into its last body.
double unixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The reports a pusher made, from whichever thread.
class Reports {
 public:
  // The function returned holds a pointer to this object, so the object must outlive the pusher
  // given it. Each test declares its Reports before its Pusher, which is then destroyed first.
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& message) {
      std::lock_guard<std::mutex> hold(mutex_);
      messages_.push_back(message);
    };
  }
  // Hands out a copy made under the lock, so a test can poll or compare while a pusher's thread
  // still adds messages.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return messages_;
  }

 private:
  // Guards messages_, which sink() fills and messages() copies, possibly on two threads at once.
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Settings that start() accepts, for a test to change where it needs to. The job name can stand in
// a path as it is, while the '/' in the instance forces base64: "box/1" becomes Ym94LzE=. At 50 ms
// several pushes fit in a short test; tests that want just the first and the final push set an
// hour. The report sink refers to the caller's reports.
PusherOptions options(const std::string& url, Reports& reports) {
  PusherOptions made;
  made.url = url;
  made.job = "test-job";
  made.instance = "box/1";
  made.interval = milliseconds(50);
  made.timeout = milliseconds(2000);
  made.body = [] { return std::string(kBody); };
  made.report = reports.sink();
  return made;
}

// A port nothing listens on: bound, then closed.
int closedPort() {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port. The number is read while the acceptor is still open;
  // the acceptor closes on return, ahead of the io_context it uses.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

// Both durations are offsets from the same due time, so a row does not depend on where the clock
// stands. A negative pushEnded means that the push is not due yet.
struct ScheduleCase {
  const char* what;
  Clock::duration pushEnded;  // after the push was due
  Clock::duration nextAfter;  // when the next one is due, after the same
};

// The next push is the first point of due + n * interval strictly later than now. A push ending
// 30.001 s after it was due has passed the points at 10, 20 and 30 s, so 40 s is next; one ending
// exactly at 10 s goes on to 20 s. Missed points are dropped, not made up for.
TEST(PushScheduleTest, NextPushIsTheFirstPointOfTheGridAheadAndOnlyOne) {
  constexpr Clock::duration kInterval = seconds(10);
  const ScheduleCase cases[] = {
      {"not due yet", -milliseconds(1), Clock::duration::zero()},
      {"a quick push", milliseconds(2), seconds(10)},
      {"a push that ended on the grid", seconds(10), seconds(20)},
      {"a push that took 3 intervals", seconds(30) + milliseconds(1), seconds(40)},
      {"a push that took 1,000 intervals", seconds(10000) - milliseconds(1), seconds(10000)},
  };
  // A made-up time instead of Clock::now(), so that the results can be compared exactly.
  const Clock::time_point due = Clock::time_point() + seconds(1000);
  for (const ScheduleCase& row : cases) {
    const Clock::time_point now = due + row.pushEnded;
    const Clock::time_point next = nextPushAt(due, now, kInterval);
    EXPECT_EQ(next - due, row.nextAfter) << row.what;
    // One push at that point, none back to back before it.
    EXPECT_GT(next, now) << row.what;
    // Asking again with the same now must not move a point that is still ahead, or a loop that
    // recomputes its wake-up time would keep putting the push off.
    EXPECT_EQ(nextPushAt(next, now, kInterval), next) << row.what;
  }
}

TEST(PusherTest, PushesAtOnceThenEveryIntervalToTheGroupingPath) {
  FakeGateway gateway;
  Reports reports;
  // The URL has a path ending in '/'. The target expected below has a single slash before
  // "metrics", so the path is kept and its last slash is not doubled.
  PusherOptions given = options(gateway.url() + "/gw/", reports);
  // Atomic because the body callback is expected to run on a thread of the pusher while this one
  // goes on.
  std::atomic<bool> onCallerThread{false};
  const std::thread::id caller = std::this_thread::get_id();
  given.body = [&] {
    if (std::this_thread::get_id() == caller) onCallerThread = true;
    return std::string(kBody);
  };
  Pusher pusher(std::move(given));
  // Taken before start(), so it is no later than the start of the pusher's grid, and the lower
  // bounds on arrival times below hold however slowly start() runs.
  const Clock::time_point started = Clock::now();
  // start() returns an empty string when it worked and the reason when it did not.
  ASSERT_EQ(pusher.start(), "");
  // The fourth push is due three intervals, 150 ms, after the first. More than four may have come
  // by the time of the check, and the loop below covers them too.
  const std::vector<ReceivedPush> got = gateway.waitFor(4, kPatience);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(pusher.target(), gateway.url() + "/gw/metrics/job/test-job/instance@base64/Ym94LzE=");
  // That the first comes at once, before an interval, shows where the
  // interval is an hour: FinalPushAddsTheTimestampOfHowTheJobEnded.
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].method, "PUT");
    EXPECT_EQ(got[i].target, "/gw/metrics/job/test-job/instance@base64/Ym94LzE=");
    EXPECT_EQ(got[i].contentType, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(got[i].authorization, "");
    EXPECT_EQ(got[i].body, kBody);
    // On the interval's grid from the start: push i no sooner than i
    // intervals after it.  (Two pushes can come closer than an interval
    // when the first of them began late.)
    EXPECT_GE(got[i].at - started, static_cast<int>(i) * milliseconds(50)) << i;
  }
  EXPECT_TRUE(pusher.finish(JobEnd::kSuccess));
  // Read after finish(), so it covers the body made for the final push as well as those of the
  // regular ones.
  EXPECT_FALSE(onCallerThread);
  // Pushes that succeed from the start are silent; "works again" is reported after a failure only.
  EXPECT_EQ(reports.messages(), std::vector<std::string>{});
  EXPECT_FALSE(pusher.finish(JobEnd::kSuccess));  // once only
}

// An end of the job with the gauge that the final push must add for it.
struct Ending {
  JobEnd end;
  const char* name;
  const char* help;
};

// The final body must be the callback's text, then HELP, TYPE and one sample of the gauge that
// fits the ending, stamped with the time of finish(), and nothing of the other ending's gauge.
TEST(PusherTest, FinalPushAddsTheTimestampOfHowTheJobEnded) {
  const Ending endings[] = {
      {JobEnd::kSuccess, "vorpa_job_last_success_timestamp_seconds",
       "When the job last ended well, in Unix seconds."},
      {JobEnd::kFailure, "vorpa_job_last_failure_timestamp_seconds",
       "When the job last failed or was aborted, in Unix seconds."},
  };
  for (const Ending& ending : endings) {
    FakeGateway gateway;
    Reports reports;
    PusherOptions given = options(gateway.url(), reports);
    // With an hour between pushes just one regular push comes before finish(), so got[1] below is
    // the final one.
    given.interval = seconds(3600);
    // Without its last newline: the gauge must still start a line.
    given.body = [] { return std::string(kBody, sizeof kBody - 2); };
    Pusher pusher(std::move(given));
    ASSERT_EQ(pusher.start(), "");
    ASSERT_EQ(gateway.waitFor(1, kPatience).size(), 1u);
    // The two readings enclose finish(), so the stamp must lie between them.
    const double before = unixNow();
    ASSERT_TRUE(pusher.finish(ending.end)) << ending.name;
    const double after = unixNow();
    const std::vector<ReceivedPush> got = gateway.waitFor(2, kPatience);
    ASSERT_EQ(got.size(), 2u);
    // This starts with the whole of kBody, newline included, though the callback left the newline
    // out: the pusher has to put it in before "# HELP".
    const std::string head = std::string(kBody) + "# HELP " + ending.name + " " + ending.help +
                             "\n# TYPE " + ending.name + " gauge\n" + ending.name + " ";
    ASSERT_EQ(got[1].body.substr(0, head.size()), head) << got[1].body;
    const std::string value = got[1].body.substr(head.size());
    ASSERT_FALSE(value.empty());
    EXPECT_EQ(value.back(), '\n');
    // strtod stops at the newline that ends the sample.
    const double stamp = std::strtod(value.c_str(), nullptr);
    // The millisecond of slack, here and below, leaves room for rounding where the stamp is
    // written as text.
    EXPECT_GE(stamp, before - 0.001) << value;
    EXPECT_LE(stamp, after + 0.001) << value;
    // The search starts behind the expected gauge's own lines, so a hit would be a second job
    // gauge.
    EXPECT_EQ(got[1].body.find("vorpa_job_last_", head.size()), std::string::npos);
  }
}

// Pushes 1 to 3 get a 500 and give one report, worded after the first of them; push 4 succeeds and
// gives "works again". Body calls 8 and 9 throw, which gives one more report, and call 10 ends
// that streak.
TEST(PusherTest, EachFailureStreakIsReportedOnceAndSoIsItsEnd) {
  FakeGateway gateway;
  // Three answers of 500, then 202s.
  gateway.answer({{500, "bad metric\nsecond line"}, {500, "again"}, {500, "again"}, {202, ""}});
  Reports reports;
  std::atomic<int> calls{0};
  PusherOptions given = options(gateway.url(), reports);
  // Pushes 8 and 9 cannot be made: a second streak, of another cause.
  given.body = [&calls] {
    // Counted from 1, so 8 means the eighth call. A call that throws sends nothing, and the
    // gateway does not see that push.
    const int call = ++calls;
    if (call == 8 || call == 9) throw std::runtime_error("out of memory");
    return std::string(kBody);
  };
  Pusher pusher(std::move(given));
  ASSERT_EQ(pusher.start(), "");
  // The gateway gets calls 1 to 7, then 10 and 11, which makes nine. Waiting for the ninth and not
  // the eighth means that call 10, which ends the second streak, was already over when call 11
  // arrived.
  ASSERT_GE(gateway.waitFor(9, kPatience).size(), 9u);
  ASSERT_TRUE(pusher.finish(JobEnd::kSuccess));
  const std::string target = pusher.target();
  // Only the first line of the gateway's answer is quoted: "second line" must not show up in the
  // report.
  EXPECT_EQ(reports.messages(),
            (std::vector<std::string>{
                "cannot push to " + target + ": HTTP 500 Internal Server Error: bad metric",
                "pushing to " + target + " works again",
                "cannot push to " + target + ": the metrics could not be made: out of memory",
                "pushing to " + target + " works again"}));
}

TEST(PusherTest, ClosedPortIsReportedOnceAndTheFinalFailureToo) {
  Reports reports;
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort());
  PusherOptions given = options(url, reports);
  // A refused connection ends a push at once, far within the timeout.
  given.timeout = 3 * kPatience;
  Pusher pusher(std::move(given));
  ASSERT_EQ(pusher.start(), "");
  // The first push has failed once its report is there.
  const Clock::time_point waited = Clock::now() + kPatience;
  // There is no gateway to wait on here, so the reports are polled, up to a limit.
  while (reports.messages().empty() && Clock::now() < waited) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_FALSE(reports.messages().empty());
  const Clock::time_point began = Clock::now();
  EXPECT_FALSE(pusher.finish(JobEnd::kFailure));
  // The timeout is three times kPatience, so returning within one kPatience shows that the refusal
  // ended the push and not the timeout.
  EXPECT_LT(Clock::now() - began, kPatience);
  const std::string host = url.substr(7);
  // Regular pushes go on failing every 50 ms without a further report. The final push gets a
  // report of its own even though its cause is the one already reported.
  EXPECT_EQ(reports.messages(),
            (std::vector<std::string>{"cannot push to " + pusher.target() + ": cannot connect to " +
                                          host + ": Connection refused",
                                      "the final push to " + pusher.target() +
                                          " failed: cannot connect to " + host +
                                          ": Connection refused"}));
}

TEST(PusherTest, GatewayThatNeverAnswersIsBoundedByTheTimeout) {
  FakeGateway gateway;
  // Status 0 makes the fake gateway record a push and leave it unanswered. As the last entry of
  // the list it applies to the pushes that follow too.
  gateway.answer({{0, ""}});
  Reports reports;
  PusherOptions given = options(gateway.url(), reports);
  given.interval = seconds(3600);
  given.timeout = milliseconds(1500);
  Pusher pusher(std::move(given));
  ASSERT_EQ(pusher.start(), "");
  // The first push hangs; finish() abandons it for the final one, which
  // hangs as well until the timeout.
  ASSERT_EQ(gateway.waitFor(1, kPatience).size(), 1u);
  const Clock::time_point began = Clock::now();
  EXPECT_FALSE(pusher.finish(JobEnd::kSuccess));
  const Clock::duration took = Clock::now() - began;
  // Nearly the whole timeout must pass, with 100 ms of slack, so finish() did wait for an answer
  // to the final push.
  EXPECT_GE(took, milliseconds(1400));
  EXPECT_LT(took, milliseconds(1500) + kPatience);
  const std::vector<ReceivedPush> got = gateway.waitFor(2, kPatience);
  ASSERT_EQ(got.size(), 2u);
  // The final push reached the gateway with its gauge, although finish() returned false for want
  // of an answer.
  EXPECT_NE(got[1].body.find("vorpa_job_last_success_timestamp_seconds "), std::string::npos);
  // The first push, abandoned for the final one, leaves no report; the final failure is the only
  // message, with the timeout of 1500 ms written as 1.5 s.
  EXPECT_EQ(reports.messages(), std::vector<std::string>{"the final push to " + pusher.target() +
                                                         " failed: no answer within 1.5 s"});
}

TEST(PusherTest, GivingUpEndsTheFinalPushAtOnce) {
  FakeGateway gateway;
  gateway.answer({{0, ""}});
  Reports reports;
  PusherOptions given = options(gateway.url(), reports);
  given.interval = seconds(3600);
  // So long that a return within the 5 s allowed below can come only from giving up.
  given.timeout = seconds(60);
  Pusher pusher(std::move(given));
  ASSERT_EQ(pusher.start(), "");
  const Clock::time_point began = Clock::now();
  // finish() keeps asking the second argument whether to give up while the push hangs; it turns
  // true once 200 ms have passed.
  EXPECT_FALSE(
      pusher.finish(JobEnd::kFailure, [&] { return Clock::now() - began > milliseconds(200); }));
  EXPECT_LT(Clock::now() - began, seconds(5));
  const std::vector<std::string> messages = reports.messages();
  ASSERT_EQ(messages.size(), 1u);
  // Only the start of the message is fixed, since find() must return 0; what follows "given up" is
  // left open.
  EXPECT_EQ(messages[0].find("the final push to " + pusher.target() + " failed: given up"), 0u)
      << messages[0];
}

// The destructor has to break off a push in flight, well before its 60 s timeout, and must neither
// send a final push nor report the broken one.
TEST(PusherTest, DestructorStopsWithoutAFinalPush) {
  FakeGateway gateway;
  gateway.answer({{0, ""}});
  Reports reports;
  PusherOptions given = options(gateway.url(), reports);
  given.timeout = seconds(60);
  const Clock::time_point began = Clock::now();
  {
    Pusher pusher(std::move(given));
    ASSERT_EQ(pusher.start(), "");
    // Makes sure that the first push is already hanging when the block ends and the destructor
    // runs.
    ASSERT_EQ(gateway.waitFor(1, kPatience).size(), 1u);
  }
  EXPECT_LT(Clock::now() - began, seconds(5));
  // A wait of zero seconds just looks at what has arrived. It is still the one push, so none was
  // added on the way out.
  EXPECT_EQ(gateway.waitFor(2, seconds(0)).size(), 1u);
  EXPECT_EQ(reports.messages(), std::vector<std::string>{});
}

// One way to spoil options that are otherwise accepted, and the exact text that start() must then
// return.
struct BadStart {
  const char* what;
  std::function<void(PusherOptions&)> change;
  const char* error;
};

TEST(PusherTest, RefusesBadOptionsAtStartAndRunsNothing) {
  const BadStart cases[] = {
      {"bad URL", [](PusherOptions& o) { o.url = "gateway:9091"; },
       "the URL is not one to push to: not http:// or https://"},
      {"user info", [](PusherOptions& o) { o.url = "http://u:p@127.0.0.1:1"; },
       "the URL is not one to push to: user info in the URL: give basic_auth in the web "
       "configuration instead"},
      {"no job", [](PusherOptions& o) { o.job.clear(); }, "the job name is empty"},
      {"no body", [](PusherOptions& o) { o.body = nullptr; }, "there is no body callback"},
      {"interval 0", [](PusherOptions& o) { o.interval = milliseconds(0); },
       "the interval is not positive"},
      {"timeout 0", [](PusherOptions& o) { o.timeout = milliseconds(-1); },
       "the timeout is not positive"},
      {"CA that is not PEM",
       [](PusherOptions& o) {
         o.url = "https://127.0.0.1:1";
         // The path exists and can be opened but is a device, so the refusal comes from the check
         // of the kind of file, before any parsing.
         o.client.tls.caFile = "/dev/null";
       },
       "ca_file \"/dev/null\": not a regular file"},
  };
  for (const BadStart& bad : cases) {
    Reports reports;
    PusherOptions given = options("http://127.0.0.1:1", reports);
    bad.change(given);
    Pusher pusher(std::move(given));
    EXPECT_EQ(pusher.start(), bad.error) << bad.what;
    // After a refused start there is no target, and finish() has nothing to push, so it returns
    // false.
    EXPECT_EQ(pusher.target(), "") << bad.what;
    EXPECT_FALSE(pusher.finish(JobEnd::kSuccess)) << bad.what;
  }
  // Nothing listens at this address, yet start() accepts it: whether the gateway can be reached is
  // left to the pushes.
  Reports reports;
  PusherOptions given = options("http://127.0.0.1:" + std::to_string(closedPort()), reports);
  given.instance.clear();  // the host name
  Pusher pusher(std::move(given));
  ASSERT_EQ(pusher.start(), "");
  // Compares positions and not the whole target, because the instance is this machine's name,
  // which differs from host to host and may need base64.
  EXPECT_EQ(pusher.target().find("/metrics/job/test-job/instance"),
            pusher.target().find("/metrics/"));
  EXPECT_EQ(pusher.start(), "already started");
}

// A CA, a gateway's certificate from it for 127.0.0.1 and localhost, and a
// client's, made once with the openssl program.
class PusherTlsTest : public ::testing::Test {
 protected:
  // Runs once for the suite, since making keys and certificates is slow. The outcome is kept in
  // ok_ for SetUp() to check in each test.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Appended to the commands for the two leaf certificates: the CA signs them, and CA:FALSE
    // keeps them from passing as authorities themselves.
    const std::string ca = " -CA " + at("ca.crt") + " -CAkey " + at("ca.key") +
                           " -addext basicConstraints=critical,CA:FALSE";
    // The order matters: the commands for the gateway and the client read the CA's files, so the
    // CA is made first, and && stops at the first step that fails.
    ok_ = !dir_->path().empty() && make("ca", "") &&
          make("gateway", ca + " -addext subjectAltName=IP:127.0.0.1,DNS:localhost "
                               "-addext extendedKeyUsage=serverAuth") &&
          make("client", ca + " -addext extendedKeyUsage=clientAuth");
  }
  static void TearDownTestSuite() { delete dir_; }

  void SetUp() override {
    // A fatal failure in SetUp() makes GoogleTest skip the test's body, so no test runs with files
    // that are not there.
    ASSERT_TRUE(ok_) << "the openssl program failed";
    TlsServerConfig served;
    served.certFile = at("gateway.crt");
    served.keyFile = at("gateway.key");
    served.clientCaFile = at("ca.crt");
    // Clients with no certificate still get in, so the same setup serves the cases that present
    // one and those that do not.
    served.clientAuth = ClientAuth::kVerifyClientCertIfGiven;
    ASSERT_EQ(configureTls(context_, served), "");
  }

  static std::string at(const std::string& name) { return dir_->at(name); }

  // Belongs to the fixture, so it outlives the gateway that a test body builds on its address.
  boost::asio::ssl::context context_{boost::asio::ssl::context::tls_server};

 private:
  // Makes a key and a certificate named after it; without extra the certificate is self-signed, as
  // the CA's is. -nodes leaves the key unencrypted, so no passphrase is asked for. The program's
  // output is thrown away and only its exit status counts.
  static bool make(const std::string& name, const std::string& extra) {
    const std::string command =
        std::string(VORPA_OPENSSL_PROGRAM) +
        " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" + name +
        " -keyout " + at(name + ".key") + " -out " + at(name + ".crt") + extra + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Static because the tests of the suite share it; at() may be called only between
  // SetUpTestSuite() and TearDownTestSuite().
  static TempDir* dir_;
  static bool ok_;
};

TempDir* PusherTlsTest::dir_ = nullptr;
bool PusherTlsTest::ok_ = false;

// Why localhost cannot name the gateway on 127.0.0.1 here, or "".
std::string localhostProblem() {
  if (access("/etc/hosts", F_OK) != 0) return "there is no /etc/hosts to name localhost";
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo("localhost", nullptr, &hints, &found) != 0) return "localhost does not resolve";
  bool loopback = false;
  for (const addrinfo* one = found; one != nullptr; one = one->ai_next) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(one->ai_addr);
    // One loopback address among the results is enough. The field is in network byte order, hence
    // htonl().
    loopback = loopback || address->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  }
  freeaddrinfo(found);
  return loopback ? "" : "localhost does not resolve to 127.0.0.1";
}

// What the pusher trusts and presents.
enum class ClientSide { kGatewaysCa, kGatewaysCaAndACertificate, kSystemCas, kOtherName, kNothing };

// The name also becomes the last part of the test's name, so it may hold only letters, digits and
// underscores.
struct TlsCase {
  const char* name;
  std::string host;  // of the URL
  ClientSide client;
  const char* problem;  // the start of the report; empty when accepted
};

// By its name: GoogleTest would print the bytes, padding included.
void PrintTo(const TlsCase& one, std::ostream* out) { *out << one.name; }

// One push of the final state per case, each its own test: two handshakes
// under valgrind on a loaded machine take seconds.
class PusherTlsCase : public PusherTlsTest, public ::testing::WithParamInterface<TlsCase> {
 protected:
  // Called from the test body, when the files exist. The parameters are built before the suite is
  // set up, which is why a case carries a ClientSide and not file paths.
  static TlsClientConfig clientConfig() {
    TlsClientConfig made;
    switch (GetParam().client) {
      case ClientSide::kGatewaysCaAndACertificate:
        made.certFile = at("client.crt");
        made.keyFile = at("client.key");
        made.caFile = at("ca.crt");
        break;
      case ClientSide::kGatewaysCa:
        made.caFile = at("ca.crt");
        break;
      case ClientSide::kOtherName:
        made.caFile = at("ca.crt");
        made.serverName = "gateway.example";
        break;
      case ClientSide::kNothing:
        made.insecureSkipVerify = true;
        break;
      // Leaves the defaults. The CA made for these tests is not among the system's, so the
      // handshake must fail.
      case ClientSide::kSystemCas:
        break;
    }
    return made;
  }
};

TEST_P(PusherTlsCase, VerifiesTheGatewayAndPresentsTheClientCertificate) {
  const TlsCase& one = GetParam();
  // Only this case depends on how the machine resolves names, so it is skipped and not failed
  // where localhost is of no use.
  if (one.host == "localhost") {
    const std::string problem = localhostProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }
  FakeGateway gateway(&context_);
  Reports reports;
  PusherOptions given =
      options("https://" + one.host + ":" + std::to_string(gateway.port()), reports);
  given.interval = seconds(3600);
  // The answer comes at once, or the handshake fails at once: a bound for
  // a fault, far above what valgrind on a loaded machine takes.
  given.timeout = kPatience;
  given.client.tls = clientConfig();
  given.client.username = "pusher";
  // The colon and the space check that the password goes in whole: only the first colon of Basic
  // credentials separates the name from the password.
  given.client.password = "s3cret: yes";
  Pusher pusher(std::move(given));
  ASSERT_EQ(pusher.start(), "");
  const bool accepted = pusher.finish(JobEnd::kSuccess);
  const std::vector<std::string> messages = reports.messages();
  if (std::string(one.problem).empty()) {
    EXPECT_TRUE(accepted);
    EXPECT_EQ(messages, std::vector<std::string>{});
    // The first push, made at once, may come before the final one, after
    // it, or give way to it; the final one was answered, so it is there.
    const std::vector<ReceivedPush> got = gateway.waitFor(1, kPatience);
    const auto last = std::find_if(got.begin(), got.end(), [](const ReceivedPush& push) {
      return push.body.find("vorpa_job_last_success") != std::string::npos;
    });
    ASSERT_NE(last, got.end());
    EXPECT_EQ(last->authorization, "Basic " + snapshot::base64("pusher:s3cret: yes"));
    // The gateway must have seen a client certificate exactly when the case presents one.
    EXPECT_EQ(last->clientCertificate, one.client == ClientSide::kGatewaysCaAndACertificate);
  } else {
    EXPECT_FALSE(accepted);
    ASSERT_FALSE(messages.empty());
    // There may be one report or two, depending on whether the first push failed before the final
    // one took over; each has to name the cause.
    for (const std::string& message : messages) {
      EXPECT_NE(message.find(one.problem), std::string::npos) << message;
    }
    // A handshake that fails must leave the gateway without any request, and so without the
    // credentials.
    EXPECT_EQ(gateway.waitFor(1, seconds(0)).size(), 0u);
  }
}

// The function at the end names each test after its case, as in
// Clients/PusherTlsCase.VerifiesTheGatewayAndPresentsTheClientCertificate/ItsCaByName.
INSTANTIATE_TEST_SUITE_P(
    Clients, PusherTlsCase,
    ::testing::Values(TlsCase{"ItsCaByAddress", "127.0.0.1", ClientSide::kGatewaysCa, ""},
                      TlsCase{"ItsCaByAddressWithACertificate", "127.0.0.1",
                              ClientSide::kGatewaysCaAndACertificate, ""},
                      // The name in the URL is the one checked against the certificate.
                      TlsCase{"ItsCaByName", "localhost", ClientSide::kGatewaysCaAndACertificate,
                              ""},
                      TlsCase{"TheSystemsCas", "127.0.0.1", ClientSide::kSystemCas,
                              "TLS handshake: certificate verify failed"},
                      TlsCase{"ANameItIsNotFor", "127.0.0.1", ClientSide::kOtherName,
                              "TLS handshake: certificate verify failed"},
                      TlsCase{"NothingChecked", "127.0.0.1", ClientSide::kNothing, ""}),
    [](const ::testing::TestParamInfo<TlsCase>& one) { return std::string(one.param.name); });

}  // namespace
}  // namespace watch
}  // namespace vorpa
