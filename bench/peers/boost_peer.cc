// SPDX-License-Identifier: MIT
// Boost's boost::timer::progress_display (what boost/progress.hpp's
// deprecated boost::progress_display became), writing to a stream that
// discards its characters but counts them.

#include <boost/timer/progress_display.hpp>
#include <boost/version.hpp>

#include <array>
#include <ostream>
#include <streambuf>

#include "peer_loop.h"

namespace peers {
namespace {

// Buffers like a file stream does and throws the buffer away when it is
// full or flushed.  Counts the characters written and the flushes.
class CountingNullBuffer : public std::streambuf {
 public:
  CountingNullBuffer() { reset(); }

  double characters() const {
    return static_cast<double>(discarded_ + static_cast<long long>(pptr() - pbase()));
  }
  double flushes() const { return static_cast<double>(flushes_); }

 protected:
  int_type overflow(int_type c) override {
    discard();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      sputc(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    discard();
    ++flushes_;
    return 0;
  }

 private:
  void reset() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  void discard() {
    discarded_ += static_cast<long long>(pptr() - pbase());
    reset();
  }

  std::array<char, 1024> buffer_{};
  long long discarded_ = 0;
  long long flushes_ = 0;
};

// The display counts by itself: ++display is the update, and the value of
// the loop only says where in the lap it is.  At the end of a lap the
// display starts a new bar with restart(), as a host would for its next
// operation.
class ProgressDisplayPeer {
 public:
  void update(int /*value*/) { ++display_; }
  void wrap() { display_.restart(kLap); }
  unsigned long read() const { return display_.count(); }
  // After updates with 0..value, the display has counted value + 1.
  bool shows(int value) const { return read() == static_cast<unsigned long>(value) + 1; }
  void addCounters(benchmark::State& state) const {
    // The bar drawn by the constructor is left out.
    perUpdate(state, "stream characters", buffer_.characters() - initialCharacters_);
    perUpdate(state, "stream flushes", buffer_.flushes() - initialFlushes_);
  }

 private:
  CountingNullBuffer buffer_;
  std::ostream stream_{&buffer_};
  boost::timer::progress_display display_{kLap, stream_};
  double initialCharacters_ = buffer_.characters();
  double initialFlushes_ = buffer_.flushes();
};

void registerCases(benchmark::IterationCount iterations) {
  benchmark::AddCustomContext("Boost", BOOST_LIB_VERSION);
  registerPeer<ProgressDisplayPeer>("progress_display", iterations);
}

[[maybe_unused]] const bool kRegistered = addRegistration(&registerCases);

}  // namespace
}  // namespace peers
