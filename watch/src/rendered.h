// SPDX-License-Identifier: MIT
// The bodies the server sends for one snapshot, each rendered (and
// compressed) once for every client of that snapshot.

#ifndef VORPA_WATCH_SRC_RENDERED_H_
#define VORPA_WATCH_SRC_RENDERED_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gzip_body.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/json.h"
#include "vorpa/watch/labels.h"

namespace vorpa {
namespace watch {

// What rendering a snapshot takes of the server's options.
struct RenderOptions {
  Labels labels;
  PhaseDescriber describe;  // may be empty
  ExpositionOptions exposition;
};

// One described snapshot and, as they are first asked for, its bodies and
// their compressed starts.  The snapshot never changes; each body is
// rendered once, by the first request for it.  Every pointer it hands out
// keeps this whole object alive, so that whoever still writes a body holds
// its snapshot, and the server can tell a snapshot still being read
// (ServerCore::current() answers on with it rather than render another).
// Thread-safe.  REQUIRES: owned by a std::shared_ptr.
class Rendered : public std::enable_shared_from_this<Rendered> {
 public:
  enum Body { kJson, kText, kOpenMetrics, kBodies };

  // options must outlive this object.
  Rendered(snapshot::DescribedSnapshot snapshot, const RenderOptions& options)
      : snapshot_(std::move(snapshot)), options_(options) {}

  static Body metricsBody(MetricsFormat format) {
    return format == MetricsFormat::kOpenMetrics ? kOpenMetrics : kText;
  }

  // The body; the metrics without kOpenMetricsEnd, so that the server's
  // own metrics can go after them.  Throws what rendering throws
  // (std::bad_alloc).
  std::shared_ptr<const std::string> body(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::shared_ptr<const std::string>(shared_from_this(), &bodyLocked(which));
  }
  // The body compressed as the start of a gzip member.  Throws as body().
  std::shared_ptr<const GzipPrefix> gzip(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::optional<GzipPrefix>& slot = gzips_[which];
    if (!slot) slot.emplace(bodyLocked(which));
    return std::shared_ptr<const GzipPrefix>(shared_from_this(), &*slot);
  }

 private:
  const std::string& bodyLocked(Body which) {
    std::optional<std::string>& slot = bodies_[which];
    if (slot) return *slot;
    if (which == kJson) {
      slot.emplace(renderJson(snapshot_, options_.labels, options_.describe));
    } else {
      slot.emplace(renderMetricFamilies(
          snapshot_, options_.labels,
          which == kOpenMetrics ? MetricsFormat::kOpenMetrics : MetricsFormat::kPrometheusText,
          options_.exposition));
    }
    // A body grown by appending may hold up to twice its size, for as long
    // as any reader holds it: beyond a quarter more, it is copied to its
    // size (which for a moment holds both).
    if (slot->capacity() - slot->size() > slot->size() / 4) slot->shrink_to_fit();
    return *slot;
  }

  const snapshot::DescribedSnapshot snapshot_;
  const RenderOptions& options_;
  std::mutex mutex_;
  std::optional<std::string> bodies_[kBodies];
  std::optional<GzipPrefix> gzips_[kBodies];
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_RENDERED_H_
