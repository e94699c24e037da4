// SPDX-License-Identifier: MIT
// Pushes a batch job's metrics to a Prometheus Pushgateway, so that they
// outlive the job: a job that has ended is gone from instant queries of
// its own /metrics, while the gateway keeps the last push, and with it
// when the job last ended well.
//
//   vorpa::watch::PusherOptions options;
//   options.url = "http://gateway:9091";
//   options.job = "nightly-checksum";
//   options.body = [&] { return renderMetrics(takeSnapshot(mutex, registry), labels,
//                                             MetricsFormat::kPrometheusText); };
//   options.report = [](const std::string& message) { log(escaped(message)); };
//   vorpa::watch::Pusher pusher(std::move(options));
//   if (std::string error = pusher.start(); !error.empty()) ...
//   ... the job runs; its metrics are pushed every interval ...
//   pusher.finish(ok ? JobEnd::kSuccess : JobEnd::kFailure);
//
// Each push is a PUT of the body, in the text exposition format 0.0.4, to
// URL/metrics/job/JOB/instance/INSTANCE: it replaces everything the gateway
// held for that job and instance.  So the last success timestamp of one
// run stays there until the next run's first push; the gateway's own
// push_time_seconds tells when each push came.

#ifndef VORPA_WATCH_PUSH_H_
#define VORPA_WATCH_PUSH_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "vorpa/watch/web_config.h"

namespace vorpa {
namespace watch {

// How the job ended, for the timestamp of the final push.
enum class JobEnd {
  kSuccess,  // vorpa_job_last_success_timestamp_seconds
  kFailure,  // vorpa_job_last_failure_timestamp_seconds: failed or aborted
};

struct PusherOptions {
  // "http://HOST[:PORT][/PREFIX]" or "https://...": the gateway, and the
  // path it is served under, if any.  No user info, query or fragment.
  std::string url;
  // The grouping key.  job must not be empty; an empty instance is the
  // host name (gethostname).  Any bytes will do: a value the path cannot
  // carry as it is goes as base64, as the gateway reads it.
  std::string job;
  std::string instance;
  std::chrono::milliseconds interval{10000};  // from one push to the next
  // What one push may take, from the lookup to the answer; it bounds the
  // final push too.
  std::chrono::milliseconds timeout{5000};
  // The metrics to push, in the text exposition format 0.0.4, called on
  // the pusher's thread once per push.  It takes whatever lock the host
  // needs itself, and should be quick: its own time is not bounded by
  // timeout.  It may throw; that push then fails (and is reported).
  std::function<std::string()> body;
  // Told, on the pusher's thread, of the first failure of a streak (not of
  // those that follow it), of the push that works again after one, and of
  // a final push that failed, in one line with no newline.  The line may
  // hold bytes the gateway sent: escape it before it goes to a terminal.
  // May be empty.  It must not call back into the pusher.
  std::function<void(const std::string& message)> report;
  // Basic auth, and TLS for an https:// url, as push_client_config gives
  // them (loadWebConfig()).
  PushClientConfig client;
};

// Empty when url is one a Pusher can push to, else what of it is wrong, in
// the words of start(), without quoting it; for a command line to check.
std::string checkPushUrl(const std::string& url);

class Pusher {
 public:
  explicit Pusher(PusherOptions options);
  // Stops the pusher's thread as finish() would, without a final push: a
  // push in flight is abandoned.  Waits for the body callback if it runs.
  ~Pusher();
  Pusher(const Pusher&) = delete;
  Pusher& operator=(const Pusher&) = delete;

  // Checks the options, sets up TLS, and starts the pusher's thread, which
  // pushes at once and then every interval.  Returns an empty string, or
  // why it could not: a url that does not parse (the reason says what of it
  // is wrong, without quoting it), an empty job or no body callback, an
  // interval or timeout that is not positive, a host name that cannot be
  // read, a client certificate or CA that cannot be used (configureTls's
  // reasons), "already started", or "cannot start a thread: " and the
  // system's reason.  Nothing runs then.  The thread inherits the signal
  // mask of the caller, who may block there the signals its own threads
  // should get.  No push ever makes a thread of the host wait.
  std::string start();

  // The URL pushed to, grouping key and all; empty before start().
  std::string target() const;

  // Ends the pushes with a final one, whose body is the callback's and then
  // the gauge of end's timestamp (now, in Unix seconds), and stops the
  // pusher's thread.  A push in flight is abandoned for it.  Waits at most
  // timeout for the gateway (and for the body callback, and for the lookup
  // of a name, as long as they take), and less when giveUp, polled every
  // 50 ms from the calling thread, turns true (e.g. a second Ctrl-C).
  // Returns whether the gateway accepted the final push (2xx); a failure
  // is reported.  After start() only, once; false otherwise.
  bool finish(JobEnd end, const std::function<bool()>& giveUp = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_PUSH_H_
