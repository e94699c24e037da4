// SPDX-License-Identifier: MIT
// The bodies the server sends for one snapshot, each rendered (and
// compressed) once for every client of that snapshot.

#ifndef VORPA_WATCH_SRC_RENDERED_H_
#define VORPA_WATCH_SRC_RENDERED_H_

#include <memory>
#include <mutex>
#include <string>

#include "gzip_body.h"
#include "vorpa/snapshot/described.h"
#include "vorpa/watch/exposition.h"
#include "vorpa/watch/server.h"

namespace vorpa {
namespace watch {

// One described snapshot and, as they are first asked for, its bodies and their
// compressed starts.  The snapshot never changes; each body is rendered
// once, by the first request for it.
class Rendered {
 public:
  enum Body { kJson, kText, kOpenMetrics, kBodies };

  // options must outlive this object.
  Rendered(snapshot::DescribedSnapshot snapshot, const ServerOptions& options)
      : snapshot_(std::move(snapshot)), options_(options) {}

  static Body metricsBody(MetricsFormat format) {
    return format == MetricsFormat::kOpenMetrics ? kOpenMetrics : kText;
  }

  // The body, without the "# EOF" that ends OpenMetrics: the server's own
  // metrics go after it.
  std::shared_ptr<const std::string> body(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    return bodyLocked(which);
  }
  std::shared_ptr<const GzipPrefix> gzip(Body which) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::shared_ptr<const GzipPrefix>& slot = gzips_[which];
    if (!slot) slot = std::make_shared<const GzipPrefix>(*bodyLocked(which));
    return slot;
  }

 private:
  std::shared_ptr<const std::string> bodyLocked(Body which) {
    std::shared_ptr<const std::string>& slot = bodies_[which];
    if (slot) return slot;
    std::string text;
    if (which == kJson) {
      text = renderJson(snapshot_, options_.labels, options_.describe);
    } else {
      text = renderMetrics(
          snapshot_, options_.labels,
          which == kOpenMetrics ? MetricsFormat::kOpenMetrics : MetricsFormat::kPrometheusText,
          options_.exposition);
      constexpr std::string_view kEof = "# EOF\n";
      if (text.size() >= kEof.size() &&
          text.compare(text.size() - kEof.size(), kEof.size(), kEof.data(), kEof.size()) == 0) {
        text.resize(text.size() - kEof.size());
      }
    }
    slot = std::make_shared<const std::string>(std::move(text));
    return slot;
  }

  const snapshot::DescribedSnapshot snapshot_;
  const ServerOptions& options_;
  std::mutex mutex_;
  std::shared_ptr<const std::string> bodies_[kBodies];
  std::shared_ptr<const GzipPrefix> gzips_[kBodies];
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_RENDERED_H_
