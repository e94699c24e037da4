// SPDX-License-Identifier: MIT
// What a view reads from: where its snapshots come from, and what their
// phases mean, as one value.  vorpa::Job hands one out (Job::feed()); a
// host that keeps its own chain makes one from its lock and registry.

#ifndef VORPA_SNAPSHOT_FEED_H_
#define VORPA_SNAPSHOT_FEED_H_

#include <functional>
#include <utility>

#include "vorpa/snapshot/describer.h"
#include "vorpa/snapshot/snapshot.h"

namespace vorpa {
namespace snapshot {

struct Feed {
  // Takes a snapshot, called on the view's own threads, one call at a
  // time.  It may throw; the view then leaves that snapshot out (a frame,
  // a request that gets 500).  REQUIRES: not empty.
  std::function<Snapshot()> source;
  // What the snapshots' phases mean.  Empty parts are defaultDescriber()'s.
  Describer describer;
};

// The feed of a host's own registry, each snapshot taken with lock held
// (takeSnapshot(lock, registry)).  REQUIRES: lock and registry outlive
// every view of the feed.
template <class Lockable>
Feed registryFeed(Lockable& lock, Vp_ProgressCallbacks& registry, Describer describer = {}) {
  return {[&lock, &registry] { return takeSnapshot(lock, registry); }, std::move(describer)};
}

}  // namespace snapshot
}  // namespace vorpa

#endif  // VORPA_SNAPSHOT_FEED_H_
