// SPDX-License-Identifier: MIT
// The command line of vorpa-demo and the exit statuses it documents.

#ifndef VORPA_DEMO_OPTIONS_H_
#define VORPA_DEMO_OPTIONS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/data_set.h"
#include "vorpa/watch/web_config.h"

namespace demo {

// The number of cores, at most 8: past that one reading thread per core
// gains little on a tree and only takes the machine away from its user.
int defaultJobs();

// "1.0.0": the version --version prints, the project's.
extern const char* const kDemoVersion;

// --max-rate's bounds, besides 0 for no limit: below the least, a pass of a
// few KiB would already take minutes.
constexpr double kMinMibPerSecond = 0.001;
constexpr double kMaxMibPerSecond = 1048576.0;

// Exit statuses, as --help and the README list them; an interrupted run
// exits with 128 + the signal (abort_flag.h).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // an entry failed, or the job could not run
constexpr int kExitUsage = 2;    // the command line was not understood

struct DemoOptions {
  std::string directory;  // empty: checksum a generated data set
  std::string manifest;   // empty: a temporary directory, removed at the end
  DataSetShape dataSet;
  double largeFileMib = 4.0;
  // Unset: 128 for the generated data set, which sits in the page cache and
  // would be done before its phases could be watched; no limit otherwise.
  std::optional<double> maxMibPerSecond;
  // Threads that hash at the same time: the cores, at most 8 by default.
  int jobs = defaultJobs();
  // Verify by stamps alone rather than reading each file again.
  bool verifyByStamps = false;
  bool plain = false;
  bool json = false;
  // --serve [ADDR:]PORT: serve the progress over HTTP while the job runs.
  std::optional<std::string> serveAddress;                  // unset: no server
  int servePort = 0;                                        // 0: a free port
  double lingerSeconds = 0.0;                               // served this long after the job ends
  std::vector<std::pair<std::string, std::string>> labels;  // --label NAME=VALUE
  // --web-config FILE, read: TLS and the users who may ask, and TLS and
  // basic auth for the pushes.
  vorpa::watch::WebConfig webConfig;
  // --push URL: the metrics go to a Pushgateway every pushIntervalSeconds
  // and once at the end, under job pushJob and instance pushInstance
  // (empty: the host name).
  std::optional<std::string> pushUrl;  // unset: no pushes
  double pushIntervalSeconds = 10.0;
  std::string pushJob = "vorpa-demo";
  std::string pushInstance;
};

// Splits "[ADDR:]PORT" ("8080", "0.0.0.0:8080", "[::1]:0") into the
// address (127.0.0.1 when none is given) and the port; null when text is
// not of that form or the port is not 0 to 65535.
std::optional<std::pair<std::string, int>> parseServeAddress(const std::string& text);

// The options, or the exit status when parsing ended the run: 0 after
// --help, kExitUsage after a bad argument, whose message is on stderr.
struct ParsedOptions {
  DemoOptions options;
  std::optional<int> exitStatus;
};

ParsedOptions parseOptions(int argc, char** argv);

}  // namespace demo

#endif  // VORPA_DEMO_OPTIONS_H_
