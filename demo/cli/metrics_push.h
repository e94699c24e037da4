// SPDX-License-Identifier: MIT
// --push: the demo's metrics to a Pushgateway while the job runs and once
// at its end, and what the pusher has to say on stderr.

#ifndef VORPA_DEMO_METRICS_PUSH_H_
#define VORPA_DEMO_METRICS_PUSH_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cli/options.h"
#include "vorpa/snapshot/feed.h"
#include "vorpa/watch/push.h"

namespace demo {

// The pusher's reports on stderr, escaped, one line each.  While the live
// view draws, they go through it, above its bars, so that no frame is torn.
class PushLog {
 public:
  using Printer = std::function<void(const std::string& line)>;

  // From any thread.
  void report(const std::string& message);
  // From now on each report is given to print instead, as one line not yet
  // escaped ("vorpa-demo: " and the message); empty: to stderr again.  print
  // is called with the log's lock held, and must not report.
  void printThrough(Printer print);

 private:
  std::mutex mutex_;
  Printer print_;
};

// Starts pushing the text exposition of feed's snapshots (the demo's
// feed, report/demo_feed.h), with options.labels, to options.pushUrl, on a
// thread that leaves the ending signals to the demo.  Returns null after
// printing why on stderr.  log, and the job behind feed, must outlive the
// result.
// REQUIRES: options.pushUrl is set.
std::unique_ptr<vorpa::watch::Pusher> startPush(const DemoOptions& options,
                                                vorpa::snapshot::Feed feed, PushLog& log);

// The final push of a run that ends with exit status: a success only for
// kExitSuccess.  A signal that arrives meanwhile (a second Ctrl-C) gives it
// up at once.  Says on stderr how it went; the status is not changed
// (--help says why).
void finishPush(vorpa::watch::Pusher& pusher, int status);

}  // namespace demo

#endif  // VORPA_DEMO_METRICS_PUSH_H_
