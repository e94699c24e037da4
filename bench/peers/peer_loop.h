// SPDX-License-Identifier: MIT
// The loop every peer is measured with.  A peer is a class that wraps one
// progress facility behind the same four members:
//
//   void update(int value)   the working side's update with the next value
//   void wrap()              called after the update with kLap - 1, before
//                            the values start again at 0
//   auto read()              the reporting side's read of the count
//   bool shows(int value)    whether read() reflects an update with value
//
// and addCounters(state), which records the side effects the updates had
// (signals, events, characters written) so that the report can say what a
// call costs besides its time.  Each peer is measured in two cases: name/update
// runs update() with the values 0..kLap-1 over and over; name/read runs
// read() with the count at kLap / 2 - 1.

#ifndef VORPA_BENCH_PEERS_PEER_LOOP_H_
#define VORPA_BENCH_PEERS_PEER_LOOP_H_

#include <benchmark/benchmark.h>

#include <string>

namespace peers {

// The length of one lap of counter values, the same for every peer.
constexpr int kLap = 10000;

// The timed loops.  They are never inlined, so that callgrind can collect
// exactly their instructions (bench/peers/report runs it with
// --toggle-collect on peers::timed*).  Returns the value the next update
// would have had.
template <class Peer>
[[gnu::noinline]] int timedUpdates(benchmark::State& state, Peer& peer) {
  int value = 0;
  for (auto _ : state) {
    peer.update(value);
    if (++value == kLap) {
      value = 0;
      peer.wrap();
    }
  }
  return value;
}

template <class Peer>
[[gnu::noinline]] void timedReads(benchmark::State& state, Peer& peer) {
  for (auto _ : state) benchmark::DoNotOptimize(peer.read());
}

template <class Peer>
void updateCase(benchmark::State& state) {
  Peer peer;
  const int next = timedUpdates(state, peer);
  // One more update, outside the loop, that must show.
  peer.update(next);
  if (!peer.shows(next)) state.SkipWithError("update lost");
  peer.addCounters(state);
}

template <class Peer>
void readCase(benchmark::State& state) {
  Peer peer;
  constexpr int kLast = kLap / 2 - 1;
  for (int value = 0; value <= kLast; ++value) peer.update(value);
  timedReads(state, peer);
  if (!peer.shows(kLast)) state.SkipWithError("read a wrong count");
}

// Records a side effect of the updates as a count per update.
inline void perUpdate(benchmark::State& state, const char* name, double count) {
  state.counters[name] = benchmark::Counter(count, benchmark::Counter::kAvgIterations);
}

// Registers name/update and name/read for Peer.  With iterations > 0 each
// case runs exactly that many iterations, once, as callgrind needs.
template <class Peer>
void registerPeer(const std::string& name, benchmark::IterationCount iterations) {
  auto* update = benchmark::RegisterBenchmark((name + "/update").c_str(), &updateCase<Peer>);
  auto* read = benchmark::RegisterBenchmark((name + "/read").c_str(), &readCase<Peer>);
  if (iterations > 0) {
    update->Iterations(iterations);
    read->Iterations(iterations);
  }
}

// Each source file of peers adds the function that registers them; main()
// calls every one once it knows the iteration count.
using Registration = void (*)(benchmark::IterationCount iterations);
bool addRegistration(Registration registration);

}  // namespace peers

#endif  // VORPA_BENCH_PEERS_PEER_LOOP_H_
