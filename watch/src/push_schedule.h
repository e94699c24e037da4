// SPDX-License-Identifier: MIT
// When the pusher pushes next: on a grid of its interval from its first
// push, so that a slow push skips turns rather than shifting every push
// after it, and never piles pushes up behind a slow gateway.

#ifndef VORPA_WATCH_SRC_PUSH_SCHEDULE_H_
#define VORPA_WATCH_SRC_PUSH_SCHEDULE_H_

#include <chrono>

namespace vorpa {
namespace watch {

// The first point of the grid next, next + interval, next + 2 * interval,
// ... that is later than now: next itself when it is still ahead.  A push
// that ended three intervals late gets one push at the next point, not
// three back to back.  Pure: the caller reads its clock.
// REQUIRES: interval > 0.
template <class Clock, class Duration>
std::chrono::time_point<Clock, Duration> nextPushAt(std::chrono::time_point<Clock, Duration> next,
                                                    std::chrono::time_point<Clock, Duration> now,
                                                    Duration interval) {
  if (next > now) return next;
  // Whole intervals passed, then one more: a division rather than a loop,
  // so that a clock far ahead costs no more than one a turn ahead.
  const auto missed = (now - next) / interval + 1;
  return next + missed * interval;
}

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_PUSH_SCHEDULE_H_
