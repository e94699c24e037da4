// SPDX-License-Identifier: MIT
// The bodies the server sends for one snapshot, each rendered (and
// compressed) once for every client of that snapshot.

#ifndef VORPA_WATCH_SRC_RENDERED_H_
#define VORPA_WATCH_SRC_RENDERED_H_

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "body_text.h"
#include "gzip_body.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/snapshot/describer.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"
#include "vorpa/watch/labels.h"

namespace vorpa {
namespace watch {

// What rendering a snapshot takes of the server's options.
struct RenderOptions {
  Labels labels;
  // The host's, which each body's rendering calls again for the phases it
  // shows; the server's makes one call at a time wherever it is called
  // from (see coreOptions() in server.cc).
  snapshot::Describer describer;
  PhaseDescriber describe;  // may be empty
  ExpositionOptions exposition;
};

// One tracked snapshot and, as they are first asked for, its bodies and
// their compressed starts.  The snapshot never changes; each body is
// rendered once, by the first request for it, describing each phase again
// as it comes to it, so that no more than one description is held beside
// the snapshot and the body.  Each body is a BodyText: of exactly its
// size, and given back to the system when this object goes.  Every
// pointer it hands out keeps this whole object alive, so that whoever
// still writes a body holds its snapshot, and the server can tell a
// snapshot still being read (ServerCore::current() answers on with it
// rather than render another).  Thread-safe.  REQUIRES: owned by a
// std::shared_ptr.
class Rendered : public std::enable_shared_from_this<Rendered> {
 public:
  enum Body { kJson, kText, kOpenMetrics, kBodies };
  using Clock = std::chrono::steady_clock;

  // options must outlive this object.
  Rendered(snapshot::TrackedSnapshot snapshot, const RenderOptions& options)
      : snapshot_(std::move(snapshot)), options_(options) {}

  static Body metricsBody(MetricsFormat format) {
    return format == MetricsFormat::kOpenMetrics ? kOpenMetrics : kText;
  }

  // The body; the metrics without kOpenMetricsEnd, so that the server's
  // own metrics can go after them.  Throws what rendering throws
  // (std::bad_alloc, or what the describer throws); the next call tries
  // again.
  std::shared_ptr<const BodyText> body(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::shared_ptr<const BodyText>(shared_from_this(), &bodyLocked(which));
  }
  // The body compressed as the start of a gzip member.  Throws as body().
  std::shared_ptr<const GzipPrefix> gzip(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::optional<GzipPrefix>& slot = gzips_[which];
    if (!slot) slot.emplace(bodyLocked(which).view());
    return std::shared_ptr<const GzipPrefix>(shared_from_this(), &*slot);
  }

  // When its first body was rendered, from which its first readers' write
  // deadlines run; none before.  Thread-safe without waiting for a render
  // under way.
  std::optional<Clock::time_point> firstBodyAt() const {
    const Clock::rep ticks = firstBodyTicks_.load(std::memory_order_acquire);
    if (ticks == kNone) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
  }

 private:
  static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::min();

  const BodyText& bodyLocked(Body which) {
    std::optional<BodyText>& slot = bodies_[which];
    if (slot) return *slot;
    if (which == kJson) {
      BodyText text;
      writeJson(snapshot_, options_.describer, options_.labels, options_.describe,
                [&text](std::string_view piece) { text.append(piece); });
      text.shrinkToFit();
      slot.emplace(std::move(text));
    } else {
      slot.emplace(renderMetricFamilies(
          snapshot_, options_.describer, options_.labels,
          which == kOpenMetrics ? MetricsFormat::kOpenMetrics : MetricsFormat::kPrometheusText,
          options_.exposition));
    }
    if (firstBodyTicks_.load(std::memory_order_relaxed) == kNone) {
      firstBodyTicks_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    }
    return *slot;
  }

  const snapshot::TrackedSnapshot snapshot_;
  const RenderOptions& options_;
  std::mutex mutex_;
  std::optional<BodyText> bodies_[kBodies];
  std::optional<GzipPrefix> gzips_[kBodies];
  std::atomic<Clock::rep> firstBodyTicks_{kNone};
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_RENDERED_H_
