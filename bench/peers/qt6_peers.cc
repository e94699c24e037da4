// SPDX-License-Identifier: MIT
// Qt 6's QPromise<void> on the working side and its QFuture<void> on the
// reporting side, alone and with a QFutureWatcher attached.

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include "peer_loop.h"
#include "qt_application.h"

namespace peers {
namespace {

// A started promise and its future.  Progress only moves forward, so each
// lap takes a new started promise, as a host would for its next operation,
// and finishes the old one.
class PromisePeer {
 public:
  PromisePeer() {
    promise_.start();
    future_ = promise_.future();
  }
  ~PromisePeer() { promise_.finish(); }
  PromisePeer(const PromisePeer&) = delete;
  PromisePeer& operator=(const PromisePeer&) = delete;

  void update(int value) { promise_.setProgressValue(value); }
  void wrap() {
    QPromise<void> next;
    next.start();
    promise_.swap(next);
    next.finish();
    future_ = promise_.future();
  }
  int read() const { return future_.progressValue(); }
  bool shows(int value) const { return read() == value; }
  void addCounters(benchmark::State& /*state*/) const {}

  const QFuture<void>& future() const { return future_; }

 private:
  QPromise<void> promise_;
  QFuture<void> future_;
};

// The same promise with a QFutureWatcher on its future in this thread and a
// receiver on the watcher's progressValueChanged.  The progress call-outs
// that the promise lets through become events posted to the watcher; the
// loop runs them with processEvents() once per lap, so that the queue stays
// short, and that work is part of the figure.  Each lap's new promise brings
// two progress signals of its own: setFuture() reports the new future's
// progress, and its first update always goes out.
class WatchedPromisePeer {
 public:
  WatchedPromisePeer() {
    QObject::connect(&watcher_, &QFutureWatcher<void>::progressValueChanged,
                     [this](int /*value*/) { ++signals_; });
    watcher_.setFuture(promise_.future());
  }
  ~WatchedPromisePeer() = default;
  WatchedPromisePeer(const WatchedPromisePeer&) = delete;
  WatchedPromisePeer& operator=(const WatchedPromisePeer&) = delete;

  void update(int value) { promise_.update(value); }
  void wrap() {
    QCoreApplication::processEvents();
    promise_.wrap();
    watcher_.setFuture(promise_.future());
  }
  int read() const { return promise_.read(); }
  bool shows(int value) const { return promise_.shows(value); }
  void addCounters(benchmark::State& state) {
    const double before = signals_;
    QCoreApplication::processEvents();
    // What was still queued: the last lap's, which had no processEvents().
    if (signals_ - before > 3) state.SkipWithError("progress events piled up");
    perUpdate(state, "progress signals", signals_);
  }

 private:
  Application application_;
  PromisePeer promise_;
  QFutureWatcher<void> watcher_;
  double signals_ = 0;
};

void registerCases(benchmark::IterationCount iterations) {
  benchmark::AddCustomContext("Qt", qVersion());
  registerPeer<PromisePeer>("QPromise", iterations);
  registerPeer<WatchedPromisePeer>("QPromise_watched", iterations);
}

[[maybe_unused]] const bool kRegistered = addRegistration(&registerCases);

}  // namespace
}  // namespace peers
