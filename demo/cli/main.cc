// SPDX-License-Identifier: MIT
// vorpa-demo: checksums a directory tree in the phases of a vorpa::Job on
// working threads while the job's views show their progress: the terminal
// view, and the server and the pusher when asked for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "cli/metrics_push.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "job/abort_flag.h"
#include "job/checksum_job.h"
#include "job/data_set.h"
#include "job/job_outcome.h"
#include "job/replace_file.h"
#include "job/scratch_directory.h"
#include "job/thread_start.h"
#include "report/demo_feed.h"
#include "report/manifest_note.h"
#include "report/phase_json.h"
#include "report/summary.h"
#include "vorpa/job.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/visible_text.h"
#include "vorpa/term.h"
#include "vorpa/watch/server.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGeneratedDataSetMibPerSecond = 128.0;

// Text for a message on stderr as a JSON string, ASCII only, so that no
// byte of a name in it can act on the terminal.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// True for an address that only this machine can reach: 127.0.0.0/8,
// ::1 and "localhost".
bool isLoopback(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Starts serving progress on the server's own threads, with the signals
// that end the job blocked there, so that they reach the demo's threads
// (and a client that hangs up, SIGPIPE, gets its socket's EPIPE there
// instead of ending the job).  On error the message is on stderr and the
// result false.
bool startServer(vorpa::watch::Server& server, const std::string& address,
                 const vorpa::watch::WebConfig& web) {
  std::string error;
  {
    const demo::EndingSignalsBlocked blocked;
    error = server.start();
  }
  // Whatever a library may have done to SIGPIPE, a broken stdout or stderr ends
  // the job again.
  demo::catchInterrupt();
  if (!error.empty()) {
    std::fprintf(stderr, "vorpa-demo: cannot serve: %s\n",
                 vorpa::snapshot::visibleText(error).c_str());
    return false;
  }
  std::fprintf(stderr, "vorpa-demo: serving progress at %s\n",
               vorpa::snapshot::visibleText(server.url()).c_str());
  if (!isLoopback(address) && (!web.tls || web.users.empty())) {
    const char* risk = !web.users.empty()
                           ? "passwords and progress cross the network as clear text"
                           : "anyone who can reach it can read the progress, file names included";
    std::fprintf(stderr,
                 "vorpa-demo: warning: %s is not a loopback address and %s: %s (--web-config "
                 "sets both)\n",
                 quoted(address).c_str(),
                 !web.tls && web.users.empty() ? "there is neither TLS nor authentication"
                 : !web.tls                    ? "there is no TLS"
                                               : "there is no authentication",
                 risk);
  }
  return true;
}

// The server of feed's snapshots, whose describer the server takes from
// the feed.
vorpa::watch::ServerOptions serverOptions(const demo::DemoOptions& options,
                                          const vorpa::snapshot::Feed& feed) {
  vorpa::watch::ServerOptions served;
  served.address = *options.serveAddress;
  served.port = options.servePort;
  served.labels = options.labels;
  served.describe = demo::phaseDescriber(feed.describer);
  served.web = options.webConfig;
  return served;
}

// The progress on stderr: bars on a terminal unless plain, else lines, a
// line for each running phase every second.
vorpa::term::ViewOptions viewOptions(bool plain) {
  vorpa::term::ViewOptions view;
  view.fd = STDERR_FILENO;
  view.mode = plain ? vorpa::term::Mode::kPlain : vorpa::term::Mode::kAuto;
  view.plainReport = std::chrono::seconds(1);
  return view;
}

// While it lives, the pusher's reports go through the view, above its bars.
class ReportsThroughView {
 public:
  ReportsThroughView(demo::PushLog& log, vorpa::term::View& view) : log_(log) {
    log_.printThrough([&view](const std::string& line) { view.println(line); });
  }
  ~ReportsThroughView() { log_.printThrough(nullptr); }
  ReportsThroughView(const ReportsThroughView&) = delete;
  ReportsThroughView& operator=(const ReportsThroughView&) = delete;

 private:
  demo::PushLog& log_;
};

// Runs the checksum job in job's phases, shown by feed's views, and
// declares job's outcome; returns the exit status.
int runDemo(const demo::DemoOptions& options, vorpa::Job& job, const vorpa::snapshot::Feed& feed,
            demo::PushLog& pushLog) {
  std::optional<demo::GeneratedDataSet> dataSet;
  std::optional<demo::ScratchDirectory> scratch;
  demo::JobSettings settings;
  if (options.directory.empty()) {
    std::fprintf(stderr, "vorpa-demo: generating %d files, about %d MiB in a temporary directory\n",
                 options.dataSet.files, options.dataSet.mebibytes);
    dataSet.emplace(options.dataSet, demo::interruptRequested);
    if (!dataSet->complete()) {
      std::fprintf(stderr, "vorpa-demo: interrupted while generating the data set\n");
      job.abort("interrupted");
      return demo::interruptedExitStatus();
    }
    settings.root = dataSet->data();
    settings.manifest = dataSet->root() / "manifest.json";
  } else {
    settings.root = options.directory;
  }
  if (!options.manifest.empty()) {
    settings.manifest = options.manifest;
  } else if (!dataSet) {
    // Nobody asked for it: a clone or a home directory gets no stray file.
    scratch.emplace();
    settings.manifest = scratch->path() / "manifest.json";
  }
  const bool manifestKept = !options.manifest.empty();
  // Absolute and normal, as the manifest and the messages name them.
  settings.root = fs::absolute(settings.root).lexically_normal();
  settings.manifest = fs::absolute(settings.manifest).lexically_normal();
  // Before the job, so that an hour of hashing does not end in a manifest
  // that has nowhere to go.
  if (const std::string problem = demo::checkReplaceable(settings.manifest); !problem.empty()) {
    std::fprintf(stderr, "vorpa-demo: cannot write the manifest %s: %s\n",
                 quoted(settings.manifest.string()).c_str(),
                 vorpa::snapshot::visibleText(problem).c_str());
    job.fail("cannot write the manifest");
    return demo::kExitFailure;
  }
  settings.largeFileBytes = static_cast<std::uintmax_t>(options.largeFileMib * 1024 * 1024);
  settings.jobs = options.jobs;
  settings.verifyByStamps = options.verifyByStamps;
  settings.maxMibPerSecond =
      options.maxMibPerSecond.value_or(dataSet ? kGeneratedDataSetMibPerSecond : 0.0);
  std::fprintf(stderr, "vorpa-demo: checksumming %s\n", quoted(settings.root.string()).c_str());

  // Stops before the job goes, which the caller keeps.
  std::optional<vorpa::watch::Server> server;
  if (options.serveAddress) {
    server.emplace(feed, serverOptions(options, feed));
    if (!startServer(*server, *options.serveAddress, options.webConfig)) {
      job.fail("cannot serve");
      return demo::kExitFailure;
    }
  }
  vorpa::term::View view(feed, viewOptions(options.plain));
  // A resize redraws at once, and Ctrl-Z shows the cursor while the job is
  // stopped; the signals that end a run stay the demo's (abort_flag.h).
  view.installSignalHandlers(vorpa::term::kResizeSignal | vorpa::term::kStopSignals);
  const ReportsThroughView reports(pushLog, view);
  try {
    view.start();
  } catch (const std::system_error& error) {
    throw demo::ThreadStartError(error);
  }
  demo::ChecksumJob checksums(job, settings);
  const demo::JobOutcome outcome = checksums.run();  // declares the job's outcome
  view.stop();

  // Tracked once, so that the JSON has each ended phase's time and rate as
  // the views reckon them, from the job's own times.
  const vorpa::snapshot::DescribedSnapshot last =
      vorpa::snapshot::PhaseTracker().track(feed.source(), feed.describer);
  if (options.json) {
    demo::printSummaryJson(last, outcome, stdout);
  } else {
    demo::printSummaryTable(last, outcome, stdout);
  }
  if (outcome.aborted) return demo::interruptedExitStatus();
  std::fputs(demo::manifestNote(outcome, quoted(settings.manifest.string()), manifestKept).c_str(),
             stderr);
  const bool failed = !demo::failureReason(outcome).empty();
  if (server && options.lingerSeconds > 0.0) {
    std::fprintf(stderr, "vorpa-demo: serving the final state for %g s (Ctrl-C ends it)\n",
                 options.lingerSeconds);
    std::fflush(stdout);  // the summary is out before the wait
    demo::sleepUntilOrInterrupt(std::chrono::steady_clock::now() +
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(options.lingerSeconds)));
  }
  // An interrupt that ends the wait leaves the job's own status.
  return failed ? demo::kExitFailure : demo::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file that could become stdout or stderr.
  if (demo::openClosedStandardDescriptors() < 0) {
    std::perror("vorpa-demo: /dev/null");
    return demo::kExitFailure;
  }
  const demo::ParsedOptions parsed = demo::parseOptions(argc, argv);
  if (parsed.exitStatus) return demo::exitStatusAfterClosing(stdout, *parsed.exitStatus, stderr);
  demo::catchInterrupt();
  const demo::DemoOptions& options = parsed.options;
  // The job's chain lives in Instance, and goes with the job.
  vorpa::Job job;
  const vorpa::snapshot::Feed feed = demo::demoFeed(job.feed());
  demo::PushLog pushLog;
  // Declared after the job, so that it stops before the job goes.
  std::unique_ptr<vorpa::watch::Pusher> pusher;
  if (options.pushUrl) {
    pusher = demo::startPush(options, feed, pushLog);
    if (!pusher) return demo::exitStatusAfterClosing(stdout, demo::kExitFailure, stderr);
  }
  int status = demo::kExitFailure;
  try {
    status = runDemo(options, job, feed, pushLog);
  } catch (const demo::ThreadStartError& error) {
    std::fprintf(stderr, "vorpa-demo: %s\n", error.what());
    job.fail(error.what());
  } catch (const std::exception& error) {
    // The message may name a file.
    std::fprintf(stderr, "vorpa-demo: %s\n", quoted(error.what()).c_str());
    job.fail(error.what());
  }
  // Before the final push, which tells the status as it will be: a summary
  // that did not get out fails the run.
  status = demo::exitStatusAfterClosing(stdout, status, stderr);
  // A run whose work succeeded but whose summary did not get out failed.
  if (status != demo::kExitSuccess) job.fail("the summary could not be written");
  if (pusher) demo::finishPush(*pusher, status);
  return status;
}
