// SPDX-License-Identifier: MIT
#include "cli/metrics_push.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "job/abort_flag.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/visible_text.h"
#include "vorpa/watch/exposition.h"

namespace demo {

// Turns the parsed push options into a running pusher and ends it with a last push that carries
// the job's outcome. startPush gives the pusher two callbacks: one renders the feed's current
// snapshot as text, the other hands its messages to the PushLog. finishPush is called later with
// the exit status. report and printThrough share one mutex, so the printer cannot be swapped while
// a message is going out; a printer gets the message raw, stderr gets it escaped.
void PushLog::report(const std::string& message) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (print_) {
    print_("vorpa-demo: " + message);
  } else {
    std::fprintf(stderr, "vorpa-demo: %s\n", vorpa::snapshot::visibleText(message).c_str());
  }
}

void PushLog::printThrough(Printer print) {
  std::lock_guard<std::mutex> hold(mutex_);
  print_ = std::move(print);
}

std::unique_ptr<vorpa::watch::Pusher> startPush(const DemoOptions& options,
                                                vorpa::snapshot::Feed feed, PushLog& log) {
  vorpa::watch::PusherOptions push;
  push.url = *options.pushUrl;
  push.job = options.pushJob;
  push.instance = options.pushInstance;
  // The cast drops any fraction of a millisecond: 2.5 s becomes 2500 ms.
  push.interval = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.pushIntervalSeconds));
  push.client = options.webConfig.push;
  // The pusher calls body on its one thread, one push at a time, so the
  // tracker that remembers when each phase started and ended needs no lock.
  push.body = [feed = std::move(feed), labels = options.labels,
               tracker = std::make_shared<vorpa::snapshot::PhaseTracker>()] {
    return vorpa::watch::renderMetrics(tracker->track(feed.source(), feed.describer), labels,
                                       vorpa::watch::MetricsFormat::kPrometheusText);
  };
  push.report = [&log](const std::string& message) { log.report(message); };
  auto pusher = std::make_unique<vorpa::watch::Pusher>(std::move(push));
  std::string error;
  {
    // A new thread inherits the signal mask of its creator, so the signals are blocked just around
    // start(); the end of this scope gives the calling thread its old mask back.
    const EndingSignalsBlocked blocked;
    error = pusher->start();
  }
  if (!error.empty()) {
    std::fprintf(stderr, "vorpa-demo: cannot push: %s\n",
                 vorpa::snapshot::visibleText(error).c_str());
    return nullptr;
  }
  std::fprintf(stderr, "vorpa-demo: pushing the metrics to %s every %g s\n",
               vorpa::snapshot::visibleText(pusher->target()).c_str(), options.pushIntervalSeconds);
  return pusher;
}

void finishPush(vorpa::watch::Pusher& pusher, int status) {
  const bool success = status == kExitSuccess;
  // Counted before the push, so that the signal that ended the job does not cancel it: after one
  // Ctrl-C the count is 1, and only a change from 1 stops the wait.
  const unsigned signalsBefore = signalCount();
  const bool accepted =
      pusher.finish(success ? vorpa::watch::JobEnd::kSuccess : vorpa::watch::JobEnd::kFailure,
                    [signalsBefore] { return signalCount() != signalsBefore; });
  if (accepted) {
    std::fprintf(stderr, "vorpa-demo: pushed the final state (%s) to %s\n",
                 success ? "success" : "failure",
                 vorpa::snapshot::visibleText(pusher.target()).c_str());
  } else {
    std::fprintf(stderr,
                 "vorpa-demo: the final state was not pushed; the exit status (%d) is the job's "
                 "own\n",
                 status);
  }
}

}  // namespace demo
