// SPDX-License-Identifier: MIT
#include "limiter.h"

#include <algorithm>
#include <cmath>

namespace vorpa {
namespace watch {

RateLimiter::RateLimiter(double perSecond, double burst, std::size_t capacity)
    : perSecond_(perSecond), burst_(burst), capacity_(capacity) {}

// Nothing refills buckets in the background: at 2 a second, 3 tokens left for 1.5 s count as 6,
// capped at burst_. A now before updated adds nothing.
double RateLimiter::tokensAt(const Bucket& bucket, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
  return std::min(burst_, bucket.tokens + std::max(seconds, 0.0) * perSecond_);
}

bool RateLimiter::take(const std::string& key, Clock::time_point now) {
  auto found = buckets_.find(key);
  if (found == buckets_.end()) {
    if (buckets_.size() >= capacity_) {
      // Erase before pop_front(), which destroys the key being looked up.
      buckets_.erase(keys_.front());
      keys_.pop_front();
    }
    keys_.push_back(key);
    found = buckets_.emplace(key, Bucket{burst_, now, std::prev(keys_.end())}).first;
  } else {
    // Splicing moves the node without invalidating the stored age iterator.
    keys_.splice(keys_.end(), keys_, found->second.age);
  }
  Bucket& bucket = found->second;
  bucket.tokens = tokensAt(bucket, now);
  // Never moves back, or the same time would be credited twice.
  bucket.updated = std::max(bucket.updated, now);
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

void RateLimiter::giveBack(const std::string& key) {
  const auto found = buckets_.find(key);
  if (found != buckets_.end()) found->second.tokens = std::min(burst_, found->second.tokens + 1.0);
}

int RateLimiter::secondsUntilToken(const std::string& key, Clock::time_point now) const {
  const auto found = buckets_.find(key);
  if (found == buckets_.end()) return 1;
  const double missing = 1.0 - tokensAt(found->second, now);
  // Rounded up: 0.25 tokens at 0.5 a second lack 0.75, so 1.5 s becomes 2.
  return std::max(1, static_cast<int>(std::ceil(missing / perSecond_)));
}

}  // namespace watch
}  // namespace vorpa
