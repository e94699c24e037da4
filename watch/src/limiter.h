// SPDX-License-Identifier: MIT
// A token bucket per key (a client's address), in a table of bounded size
// that forgets the key left alone longest, as rate limiters in front of
// web servers keep them.  Pure: the caller gives the time.

#ifndef VORPA_WATCH_SRC_LIMITER_H_
#define VORPA_WATCH_SRC_LIMITER_H_

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace vorpa {
namespace watch {

// Not thread-safe: the server uses it on its event loop only.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // Each key's bucket holds up to burst tokens and gains perSecond a
  // second; a key the table does not hold starts full.  The table holds at
  // most capacity keys: a new one beyond them pushes out the key used
  // least recently, which starts full again when it comes back (a flood
  // of fresh addresses costs memory for capacity keys only).
  // REQUIRES: perSecond > 0, burst >= 1, capacity >= 1.
  RateLimiter(double perSecond, double burst, std::size_t capacity);

  // Takes one of key's tokens at now: false, taking nothing, when it has
  // less than one.  now never goes back for a key.
  bool take(const std::string& key, Clock::time_point now);
  // Gives back the token take() took, up to burst: for a try that turned
  // out to cost nothing.  Does nothing for a key the table no longer holds.
  void giveBack(const std::string& key);
  // Whole seconds, at least 1, until key has a token again.
  int secondsUntilToken(const std::string& key, Clock::time_point now) const;

  std::size_t size() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point updated;
    std::list<std::string>::iterator age;  // in keys_
  };
  double tokensAt(const Bucket& bucket, Clock::time_point now) const;

  const double perSecond_;
  const double burst_;
  const std::size_t capacity_;
  std::list<std::string> keys_;  // used least recently first
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_LIMITER_H_
