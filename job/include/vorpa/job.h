// SPDX-License-Identifier: MIT
// vorpa::job: the host's front door.  A Job builds and owns the chain of
// phases in a registry (Vp_ProgressCallbacks::Instance unless told), names
// each phase and what it counts, times it by the host's clock, and keeps the
// job's outcome; every view reads all of it through the job's feed, with no
// describer and no lock of the host's own.
//
//   vorpa::Job job;
//   vorpa::term::View view(job.feed());
//   view.start();
//   for (const auto& file : vorpa::track(job, "copy", files)) copy(file);
//   job.succeed();
//   view.stop();
//
// Or with the phases in hand:
//
//   vorpa::Phase hash = job.phase("hash", vorpa::Unit::bytes(), total_bytes);
//   vorpa::Phase file = hash.child("hash-file", vorpa::Unit::bytes(), size);
//   file.add(n);        // from any thread, lock-free
//   file.finish();      // a Phase destroyed unfinished is aborted
//
// Counts are 64-bit.  add(), set() and setTotal() are lock-free: they only
// change the phase's own atomic counters, which reach the registry when a
// snapshot is taken through the feed (published under the job's lock just
// before the copy), at every change of a phase's state, and at publish().
// So no view sees a count older than its snapshot.  Once a phase has
// ended or been aborted, the registry keeps the counts it had then.  Starting, finishing,
// aborting, nesting, setText(), setField() and the job's outcome take the
// job's lock briefly.
//
// What the registry holds, for a host that reads it itself: every phase of
// the job has the id kPhaseDefault, its parent link set when nested, and
// its status by stateStatus().  Its total and processed count are the
// job's 64-bit ones shifted right by the phase's count shift, the smallest
// that makes both fit an int (it never goes down again).  Its lists hold
// what the feed's describer reads back (job/src/phase_record.h says how).

#ifndef VORPA_JOB_H_
#define VORPA_JOB_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorpa.h"
#include "vorpa/snapshot/feed.h"
#include "vorpa/snapshot/snapshot.h"

namespace vorpa {

// What a phase's counts count.  The views name the unit, and show bytes as
// KiB, MiB, ... from the count as the host gave it.
class Unit {
 public:
  // Counted things of the given name, a plural as in a metric name
  // ("files", "rows"): [a-z_][a-z0-9_]*, else the views show the counts
  // without metrics (snapshot::CountUnit says which names).
  static Unit items(std::string name = "items") { return Unit(std::move(name)); }
  // Bytes.
  static Unit bytes() { return Unit("bytes"); }

  const std::string& name() const { return name_; }

 private:
  explicit Unit(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Where a phase is in its life.  The one mapping onto the library's
// statuses is stateStatus().
enum class PhaseState {
  kPending,  // made with Job::planned() or Phase::plannedChild(), not started
  kRunning,
  kEnded,    // finish()
  kAborted,  // abort(), or destroyed unfinished
};

// The status a phase in state is given: kStatusInitial (5) pending,
// kStatus1 running, kStatus4 ended, kStatusAborted (written by
// setAbortInfo()) aborted; as the reporting side sees them: kStatusOther,
// kStatus1, kStatus4, kStatusAborted.
Vp_Phase::Status stateStatus(PhaseState state);

// The job's outcome as its host declares it.
using Outcome = snapshot::Outcome;

class Job;

// A handle on one phase of a Job.  Move-only; a moved-from or
// default-constructed Phase is empty, and each member on it does nothing
// (returns 0, or an empty Phase).  Members may be called from any thread,
// and at once from several, on one Phase object or on copies of its
// reference (pass it by reference to workers).
// REQUIRES: the Job outlives every Phase it made.
class Phase {
 public:
  Phase() = default;
  // Aborts the phase unless it has ended or been aborted already, as
  // abort() does: a phase left behind by a return or an exception's
  // unwinding is never shown running.
  ~Phase();
  Phase(Phase&& other) noexcept;
  Phase& operator=(Phase&& other) noexcept;  // aborts what it held, as the destructor
  Phase(const Phase&) = delete;
  Phase& operator=(const Phase&) = delete;

  explicit operator bool() const { return record_ != nullptr; }

  // ---- Updates: lock-free, from any thread ----------------------------
  // Adds n to the processed count (wrapping at 2^64).
  void add(std::uint64_t n = 1) noexcept;
  // Sets the processed count.  Adds racing with it land before or after it.
  void set(std::uint64_t processed) noexcept;
  // Sets the total, for a phase whose total was not known, or changed.
  void setTotal(std::uint64_t total) noexcept;
  // The processed count as add() and set() left it.
  std::uint64_t processed() const noexcept;
  // What the phase works on now (a file name), any bytes; every view
  // escapes it, and the registry keeps its first 255.  Takes the job's
  // lock.  Throws std::bad_alloc when memory runs out; the text before
  // stays.
  void setText(std::string_view text);

  // Sets one more value the phase shows beside its counts (errors, say),
  // under key (any bytes; every view escapes it, the registry keeps its
  // first 255): in the feed's description a Field with this key and value
  // and no metric, so that it is in JSON only; a host that wants it as a
  // metric names one in a describer of its own wrapped around the feed's.
  // A key set again keeps its place.  Takes the job's lock.  Throws
  // std::bad_alloc when memory runs out; the fields before stay.
  void setField(std::string_view key, double value);

  // ---- Changes of state: under the job's lock -------------------------
  // A pending phase starts running, its start time taken now; it becomes
  // the registry's active phase.  Does nothing in any other state.
  void start();
  // Ends a running phase, its end time taken now, with its counts
  // published; the nearest running ancestor becomes active again.  A
  // pending phase ends with no start time.  Does nothing once ended or
  // aborted.
  void finish();
  // As finish(), but aborted: the library's setAbortInfo(), then what the
  // phase showed (name, unit, text, times) written again, so that it stays
  // readable beside the aborted status.
  void abort() noexcept;
  PhaseState state() const;

  // A nested phase, running from now, after every phase of the job in the
  // chain, its parent this one.  total: none while not known.  Throws
  // std::bad_alloc when memory runs out, and std::logic_error on an empty
  // Phase.
  Phase child(std::string name, const Unit& unit, std::optional<std::uint64_t> total = {});
  // As child(), pending until start().
  Phase plannedChild(std::string name, const Unit& unit, std::optional<std::uint64_t> total = {});

 private:
  friend class Job;
  struct Record;
  Phase(Job* job, Record* record) : job_(job), record_(record) {}
  static Phase plannedIn(Job& job, Record* parent, std::string name, const Unit& unit,
                         std::optional<std::uint64_t> total);
  void end(PhaseState ended) noexcept;
  Job* job_ = nullptr;
  Record* record_ = nullptr;  // owned by the job
};

struct JobOptions {
  // Where the job keeps its chain.  REQUIRES: it holds no chain (no
  // starting phase) when the job is made, and nothing else writes it
  // while the job lives.
  Vp_ProgressCallbacks* registry = &Vp_ProgressCallbacks::Instance;
  // The clock of every start and end time; the system's by default.  A
  // test passes its own.  It is called with the job's lock held.
  std::function<std::chrono::system_clock::time_point()> clock;
};

class Job {
 public:
  // A running job with no phase yet; its start time is taken now.  Throws
  // std::invalid_argument when the registry already holds a chain.
  explicit Job(JobOptions options = {});
  // Releases the chain (clearCallbacksMemory()), leaving the registry
  // empty.  REQUIRES: every Phase and every view of the feed is gone or
  // stopped.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // A top-level phase, running from now, last in the chain.  total: none
  // while not known.  Throws std::bad_alloc when memory runs out.
  Phase phase(std::string name, const Unit& unit, std::optional<std::uint64_t> total = {});
  // As phase(), pending until Phase::start().
  Phase planned(std::string name, const Unit& unit, std::optional<std::uint64_t> total = {});

  // The job's outcome, its end time taken now.  The first of the three
  // counts, but for fail() after succeed(): a job that did its work can
  // still fail at its end (its report not written), and then it failed.
  // Nothing changes a failed or aborted job.  Phases still running go on
  // running until they are finished or destroyed.
  void succeed();
  // reason: any bytes, shown escaped.  After succeed(), the end time
  // becomes now.
  void fail(std::string reason);
  // Stopped before its end (Ctrl-C).
  void abort(std::string reason = {});

  // What the views read: a snapshot of the chain with the job's report
  // (outcome, reason, times), taken under the job's lock after the counts
  // are published, and the describer of the job's phases (their names,
  // states, units with their count shift, texts and the host's times).
  // The feed refers to this job.  REQUIRES: the job outlives every view of
  // it, or the view is stopped first.
  snapshot::Feed feed();

  // Publishes every running phase's counts into the registry, for a host
  // that reads the registry itself; call it with no lock held.
  void publish();

  // Runs work(registry) with the job's lock held, after publish(): the
  // way for a host to read the registry itself while the job runs.
  template <class Work>
  decltype(auto) withRegistry(Work&& work) {
    struct Unlock {
      Job* job;
      ~Unlock() { job->unlock(); }
    };
    lockPublished();
    Unlock unlock{this};
    return std::forward<Work>(work)(*registry_);
  }

  // The job's report as the feed gives it.
  snapshot::JobReport report() const;

 private:
  friend class Phase;
  struct State;
  void lockPublished();
  void unlock();
  Vp_ProgressCallbacks* registry_;
  std::unique_ptr<State> state_;
};

// A range whose iteration is a phase: the phase runs from begin() (its
// total the range's size, when it has one), each step adds 1, and it ends
// when the iteration reaches end(); left earlier (break, an exception), it
// is aborted when the TrackedRange goes.  Made by track().
template <class Range>
class TrackedRange {
  using Iterator = decltype(std::begin(std::declval<Range&>()));
  using Sentinel = decltype(std::end(std::declval<Range&>()));

 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = typename std::iterator_traits<Iterator>::value_type;
    using difference_type = typename std::iterator_traits<Iterator>::difference_type;
    using reference = typename std::iterator_traits<Iterator>::reference;
    using pointer = void;

    reference operator*() const { return *it_; }
    iterator& operator++() {
      ++it_;
      phase_->add(1);
      return *this;
    }
    // Compares with end(): reaching it ends the phase.
    bool operator!=(const iterator& end) const {
      if (!(it_ != end.end_)) {
        phase_->finish();
        return false;
      }
      return true;
    }
    bool operator==(const iterator& end) const { return !(*this != end); }

   private:
    friend class TrackedRange;
    iterator(Iterator it, Sentinel end, Phase* phase) : it_(it), end_(end), phase_(phase) {}
    Iterator it_;
    Sentinel end_;
    Phase* phase_;
  };

  TrackedRange(Job& job, std::string name, Range&& range, Unit unit)
      : range_(std::forward<Range>(range)),
        job_(job),
        name_(std::move(name)),
        unit_(std::move(unit)) {}

  iterator begin() {
    std::optional<std::uint64_t> total;
    using Category = typename std::iterator_traits<Iterator>::iterator_category;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, Category> &&
                  std::is_same_v<Iterator, Sentinel>) {
      total = static_cast<std::uint64_t>(std::distance(std::begin(range_), std::end(range_)));
    }
    phase_ = job_.phase(name_, unit_, total);
    return iterator(std::begin(range_), std::end(range_), &phase_);
  }
  iterator end() { return iterator(std::end(range_), std::end(range_), &phase_); }

  // The phase, once begin() has made it.
  Phase& phase() { return phase_; }

 private:
  Range range_;  // a reference for an lvalue range, the range itself for an rvalue
  Job& job_;
  std::string name_;
  Unit unit_;
  Phase phase_;
};

// range's iteration as a phase named name, counting unit (items by
// default): for (const auto& file : vorpa::track(job, "copy", files)).
// An lvalue range is referred to, an rvalue one moved in.
// REQUIRES: job outlives the TrackedRange.
template <class Range>
TrackedRange<Range> track(Job& job, std::string name, Range&& range, Unit unit = Unit::items()) {
  return TrackedRange<Range>(job, std::move(name), std::forward<Range>(range), std::move(unit));
}

}  // namespace vorpa

#endif  // VORPA_JOB_H_
