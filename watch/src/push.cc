// SPDX-License-Identifier: MIT
#include "vorpa/watch/push.h"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "push_request.h"
#include "push_schedule.h"
#include "push_url.h"
#include "tls_context.h"

namespace vorpa {
namespace watch {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// How long finish() waits between two calls of giveUp().
constexpr std::chrono::milliseconds kGiveUpPoll{50};

// The gauge of when the job ended, as the final push adds it.
std::string endGauge(JobEnd end, std::chrono::system_clock::time_point at) {
  const bool success = end == JobEnd::kSuccess;
  const std::string name = success ? "vorpa_job_last_success_timestamp_seconds"
                                   : "vorpa_job_last_failure_timestamp_seconds";
  const char* help = success ? "When the job last ended well, in Unix seconds."
                             : "When the job last failed or was aborted, in Unix seconds.";
  char value[32];
  // Three decimals, so 12.345678 s is written as 12.346.
  std::snprintf(value, sizeof value, "%.3f",
                std::chrono::duration<double>(at.time_since_epoch()).count());
  return "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + " " + value +
         "\n";
}

// Puts the name in name and returns an empty string, or returns the problem and leaves name alone.
// The buffer is zeroed and its last byte withheld from gethostname(), so it ends in a null even if
// a long name is cut.
std::string hostName(std::string& name) {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) {
    return "cannot read the host name: " + std::error_code(errno, std::system_category()).message();
  }
  name = buffer;
  return {};
}

std::string checkOptions(const PusherOptions& options) {
  if (options.job.empty()) return "the job name is empty";
  if (!options.body) return "there is no body callback";
  if (options.interval.count() <= 0) return "the interval is not positive";
  if (options.timeout.count() <= 0) return "the timeout is not positive";
  return {};
}

}  // namespace

// Parses into a throwaway, so a caller can check a URL without starting anything.
std::string checkPushUrl(const std::string& url) {
  PushUrl parsed;
  std::string problem = parsePushUrl(url, parsed);
  return problem.empty() ? problem : "the URL is not one to push to: " + problem;
}

// What the pusher's thread shares with its owner. start() fills request, tls and target before it
// creates the thread, and they do not change while it runs, so they are read without the mutex.
// request.tls points into the context that tls owns, so the two must be replaced together.
struct Pusher::State {
  explicit State(PusherOptions given) : options(std::move(given)) {}

  // The pusher's thread: a push at once and every interval after, then the
  // final one.
  void run();
  // One push of the callback's body and extra, within deadline; final
  // pushes are abandoned only when finish() gives up.
  PushAnswer attempt(const std::string& extra, Clock::time_point deadline, bool final);
  // Tells the host of the answer as the failure streak makes it news.
  void note(const PushAnswer& answer, bool final);
  // Runs the host's callback on the pusher's thread, with the mutex not held.
  void report(const std::string& message) const {
    if (options.report) options.report(message);
  }
  // Abandons the push in flight, if any.  REQUIRES: mutex is held.
  void stopCurrent() {
    if (current != nullptr) current->stop();
  }

  const PusherOptions options;
  PushRequest request;
  std::unique_ptr<asio::ssl::context> tls;
  std::string target;
  std::thread thread;
  bool failing = false;  // the pusher's thread only

  std::mutex mutex;                     // guards the members below
  std::condition_variable wake;         // for the pusher's thread: finish() was called
  std::condition_variable done;         // for finish(): the final push is over
  asio::io_context* current = nullptr;  // of the push in flight
  bool finishing = false;
  bool gaveUp = false;  // no final push, or abandon it
  bool finalDone = false;
  bool finalAccepted = false;
  JobEnd end = JobEnd::kFailure;
  std::chrono::system_clock::time_point endedAt;
  Clock::time_point finalDeadline;
};

void Pusher::State::run() {
  Clock::time_point next = Clock::now();
  std::unique_lock<std::mutex> lock(mutex);
  // The wait returns true as soon as finishing is set, and false when next arrives, which means a
  // push is due. The first next is the present, so the first push comes at once unless finish()
  // got in before it.
  while (!wake.wait_until(lock, next, [this] { return finishing; })) {
    // Released for the push, because finish() and the destructor need the mutex to stop it.
    lock.unlock();
    const Clock::time_point began = Clock::now();
    note(attempt({}, began + options.timeout, false), false);
    lock.lock();
    // Reads the clock after the push: with a 10 s interval, a turn due at 100 s that ends at 125 s
    // is followed by one at 130 s.
    next = nextPushAt<Clock, Clock::duration>(next, Clock::now(), options.interval);
  }
  // The destructor sets gaveUp together with finishing, so destroying a pusher that was not
  // finished sends no final push.
  if (!gaveUp) {
    const std::string extra = endGauge(end, endedAt);
    const Clock::time_point deadline = finalDeadline;
    lock.unlock();
    const PushAnswer answer = attempt(extra, deadline, true);
    note(answer, true);
    lock.lock();
    finalAccepted = answer.accepted;
  }
  // Set even when the final push was skipped or failed, since finish() waits for this and not for
  // success.
  finalDone = true;
  done.notify_all();
}

PushAnswer Pusher::State::attempt(const std::string& extra, Clock::time_point deadline,
                                  bool final) {
  std::string body;
  try {
    // The body is made before current is set, so stopCurrent() cannot cut the callback short. What
    // it throws becomes a failed answer, as an exception leaving the thread would end the program.
    body = options.body();
  } catch (const std::exception& error) {
    return {false, false, std::string("the metrics could not be made: ") + error.what()};
  } catch (...) {
    return {false, false, "the metrics could not be made"};
  }
  if (!extra.empty()) {
    // The exposition format is made of lines, so the gauge must not run on from an unfinished last
    // one.
    if (!body.empty() && body.back() != '\n') body += '\n';
    body += extra;
  }
  asio::io_context io(1);
  {
    // The flag is tested and current set under one lock. A concurrent finish() therefore either
    // finds this push and stops it, or has set the flag already; with two locks it could fall
    // between them and miss the push.
    std::lock_guard<std::mutex> hold(mutex);
    // A final push runs with finishing already true, so only gaveUp may hold it back.
    if (final ? gaveUp : finishing) return {false, true, "given up before it was sent"};
    current = &io;
  }
  PushAnswer answer = putMetrics(io, request, body, deadline);
  // current is cleared under the mutex before io is destroyed, so stopCurrent() cannot reach an
  // io_context that is gone.
  std::lock_guard<std::mutex> hold(mutex);
  current = nullptr;
  return answer;
}

// Only changes are reported: failure, failure, success gives one "cannot push", silence, then one
// "works again". A failed final push is reported even within a streak.
void Pusher::State::note(const PushAnswer& answer, bool final) {
  if (answer.accepted) {
    if (failing) report("pushing to " + target + " works again");
    failing = false;
    return;
  }
  // A periodic push that finish() cut short says nothing of the gateway.
  if (answer.abandoned && !final) return;
  if (final) {
    report("the final push to " + target + " failed: " + answer.problem);
  } else if (!failing) {
    report("cannot push to " + target + ": " + answer.problem);
  }
  failing = true;
}

Pusher::Pusher(PusherOptions options) : state_(std::make_unique<State>(std::move(options))) {}

// After finish(), or without a successful start(), there is no thread to join. Otherwise the push
// in flight is abandoned and the thread joined before the State it uses is freed.
Pusher::~Pusher() {
  State& state = *state_;
  if (!state.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(state.mutex);
    state.finishing = true;
    state.gaveUp = true;
    state.stopCurrent();
  }
  state.wake.notify_all();
  state.thread.join();
}

// Returns an empty string once the thread runs, or the reason it does not. Everything is built in
// locals and stored only after the last check, so a start refused for its options leaves the state
// as it was.
std::string Pusher::start() {
  State& state = *state_;
  const PusherOptions& options = state.options;
  // finish() joins the thread but leaves finishing set, so a finished pusher cannot be started
  // again.
  if (state.thread.joinable() || state.finishing) return "already started";
  if (std::string problem = checkOptions(options); !problem.empty()) return problem;
  PushRequest request;
  if (std::string problem = checkPushUrl(options.url); !problem.empty()) return problem;
  parsePushUrl(options.url, request.url);
  std::string instance = options.instance;
  if (instance.empty()) {
    if (std::string problem = hostName(instance); !problem.empty()) return problem;
  }
  request.path = groupingPath(request.url, options.job, instance);
  request.timeout = options.timeout;
  if (!options.client.username.empty()) {
    request.authorization = basicAuthorization(options.client.username, options.client.password);
  }
  std::unique_ptr<asio::ssl::context> tls;
  if (request.url.tls) {
    tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    if (std::string problem = configureTlsClient(*tls, options.client.tls); !problem.empty()) {
      return problem;
    }
    // Stays valid when tls is moved into the state below, because moving a unique_ptr does not
    // move the object it owns.
    request.tls = tls.get();
    request.tlsConfig = options.client.tls;
  }
  state.target =
      std::string(request.url.tls ? "https://" : "http://") + request.url.hostField + request.path;
  state.request = std::move(request);
  state.tls = std::move(tls);
  try {
    // The State lives on the heap behind state_, so its address holds for as long as the thread
    // uses it.
    state.thread = std::thread([&state] { state.run(); });
  } catch (const std::system_error& refused) {
    // Puts target() back to empty, as before the call.
    state.target.clear();
    return std::string("cannot start a thread: ") + refused.code().message();
  }
  return {};
}

std::string Pusher::target() const { return state_->target; }

// Ends the periodic pushes, waits for the final one and returns whether the gateway accepted it.
// Gives false at once if the pusher was not started or was already finished.
bool Pusher::finish(JobEnd end, const std::function<bool()>& giveUp) {
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.thread.joinable() || state.finishing) return false;
  state.finishing = true;
  state.end = end;
  state.endedAt = std::chrono::system_clock::now();
  // Counted from this call, so winding down a periodic push and making the body use up part of the
  // timeout.
  state.finalDeadline = Clock::now() + state.options.timeout;
  // Stops a periodic push in flight, so that the final one need not wait for it.
  state.stopCurrent();
  state.wake.notify_all();
  while (!state.done.wait_for(lock, kGiveUpPoll, [&state] { return state.finalDone; })) {
    // giveUp() runs with the mutex held, so it must not call finish() on this pusher, and a slow
    // one delays the pusher's thread. Once it returns true it is not asked again, but the loop
    // still waits for finalDone.
    if (!state.gaveUp && giveUp && giveUp()) {
      state.gaveUp = true;
      state.stopCurrent();
    }
  }
  const bool accepted = state.finalAccepted;
  lock.unlock();
  state.thread.join();
  return accepted;
}

}  // namespace watch
}  // namespace vorpa
