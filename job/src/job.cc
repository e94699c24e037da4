// SPDX-License-Identifier: MIT
#include "vorpa/job.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "phase_lists.h"
#include "shared_count.h"
#include "vorpa/snapshot/described.h"

namespace vorpa {

namespace {
// Keeps a job's phases as records and mirrors them into the registry's chain of Vp_Phase objects,
// which a feed copies into snapshots. Worker threads change a record's counts without a lock;
// State::publish later carries them into the chain with the job's mutex held. A phase starts out
// pending, may run, and ends once, finished or aborted, leaving State::live at that point. Phase
// handles hold plain pointers into the Job, so they must be gone before it is.
constexpr std::uint64_t kNoTotal = ~std::uint64_t{0};
}  // namespace

struct Phase::Record {
  job_detail::SharedCount processed;
  // All ones means no total, so a caller's total of 2^64-1 also reads as none.
  std::atomic<std::uint64_t> total{kNoTotal};
  // The rest is guarded by the job's lock.
  Vp_Phase* phase = nullptr;  // in the chain, which the registry's release frees
  Record* parent = nullptr;
  PhaseState state = PhaseState::kPending;
  job_detail::PhaseLists lists;
  std::size_t liveAt = 0;       // its place in State::live while not ended
  std::uint64_t startedAs = 0;  // the how-manieth start it was
};

struct Job::State {
  std::mutex mutex;
  std::function<std::chrono::system_clock::time_point()> clock;
  // Held by pointer so that a Record keeps its address when the vector grows: handles, live and
  // parent all point at it.
  std::vector<std::unique_ptr<Phase::Record>> records;  // chain order
  std::vector<Phase::Record*> live;                     // pending and running, in no order
  std::uint64_t starts = 0;
  Vp_Phase* last = nullptr;
  snapshot::JobReport report;

  double now() const { return snapshot::unixSeconds(clock()); }

  // The record's counts into its phase, the shift raised if they no longer
  // fit; its lists written again when the shift moved or rewrite is set.
  static void publish(Phase::Record& record, bool rewrite) noexcept {
    const std::uint64_t processed = record.processed.load();
    const std::uint64_t total = record.total.load(std::memory_order_relaxed);
    const std::uint64_t largest = total == kNoTotal ? processed : std::max(processed, total);
    // Total and processed share one shift, so their ratio survives. It starts from the last shift
    // and never falls: 5,000,000,000 needs shift 2, giving 1,250,000,000, and a later smaller
    // count keeps it. The loop stops by 33, where even 2^64-1 fits an int.
    int shift = record.lists.shift;
    while ((largest >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
    if (shift != record.lists.shift) {
      record.lists.shift = shift;
      rewrite = true;
    }
    record.phase->setTotal(total == kNoTotal ? -1 : static_cast<int>(total >> shift));
    record.phase->setNumProcessed(static_cast<int>(processed >> shift));
    if (rewrite) job_detail::writeLists(*record.phase, record.lists);
  }

  void publishLive() noexcept {
    for (Phase::Record* record : live) publish(*record, false);
  }

  // A new record in records and live, its phase not yet linked.
  Phase::Record* newRecord() {
    const std::size_t count = records.size() + 1;
    // Both vectors grow before the phase is allocated, so a failed allocation leaves records and
    // live unchanged and no phase without an owner. Asking for twice the count keeps growth rare:
    // the fifth record on a capacity of 4 reserves 10. live never holds more than records, so the
    // same count serves it.
    if (records.capacity() < count) records.reserve(2 * count);
    if (live.capacity() < count) live.reserve(2 * count);
    auto record = std::make_unique<Phase::Record>();
    record->phase = new Vp_Phase(Vp_Phase::kPhaseDefault);
    Phase::Record* made = record.get();
    records.push_back(std::move(record));  // reserved: neither can throw
    made->liveAt = live.size();
    live.push_back(made);
    return made;
  }

  // Removes the record from live in constant time by moving the last entry into its place: ending
  // A in [A, B, C] leaves [C, B], with C's liveAt now 0. The record must still be in live, which
  // the state check in Phase::end ensures. When it is itself the last entry, it is written over
  // itself and popped.
  void ended(Phase::Record& record) noexcept {
    Phase::Record* moved = live.back();
    live[record.liveAt] = moved;
    moved->liveAt = record.liveAt;
    live.pop_back();
  }
};

Vp_Phase::Status stateStatus(PhaseState state) {
  switch (state) {
    case PhaseState::kPending:
      return Vp_Phase::kStatusInitial;
    case PhaseState::kRunning:
      return Vp_Phase::kStatus1;
    case PhaseState::kEnded:
      return Vp_Phase::kStatus4;
    case PhaseState::kAborted:
      break;
  }
  return Vp_Phase::kStatusAborted;
}

// ---- Job ---------------------------------------------------------------

Job::Job(JobOptions options) : registry_(options.registry), state_(std::make_unique<State>()) {
  // A throw from here on skips ~Job, so a chain that the host already had in the registry is not
  // cleared.
  if (registry_ == nullptr) throw std::invalid_argument("vorpa::Job: no registry");
  if (registry_->getStartingPhase() != nullptr) {
    throw std::invalid_argument("vorpa::Job: the registry already holds a chain");
  }
  state_->clock =
      options.clock ? std::move(options.clock) : [] { return std::chrono::system_clock::now(); };
  state_->report.outcome = Outcome::kRunning;
  state_->report.startedAt = state_->now();
}

// Runs before state_ is destroyed. A non-empty Phase still alive afterwards would lock a mutex
// that is gone, since its destructor calls abort().
Job::~Job() { registry_->clearCallbacksMemory(); }

Phase Job::phase(std::string name, const Unit& unit, std::optional<std::uint64_t> total) {
  // Planning and starting take the lock separately, so a feed may catch the phase still pending in
  // between.
  Phase made = planned(std::move(name), unit, total);
  made.start();
  return made;
}

Phase Job::planned(std::string name, const Unit& unit, std::optional<std::uint64_t> total) {
  return Phase::plannedIn(*this, nullptr, std::move(name), unit, total);
}

Phase Phase::plannedIn(Job& job, Record* parent, std::string name, const Unit& unit,
                       std::optional<std::uint64_t> total) {
  Job::State& state = *job.state_;
  std::lock_guard<std::mutex> hold(state.mutex);
  Record* record = state.newRecord();
  record->parent = parent;
  record->lists.name = std::move(name);
  record->lists.unit = unit.name();
  if (total) record->total.store(*total, std::memory_order_relaxed);
  Vp_Phase& phase = *record->phase;
  phase.setParentPhase(parent != nullptr ? parent->phase : nullptr);
  phase.setPhaseStatus(stateStatus(PhaseState::kPending));
  // Counts and lists are written before the phase is linked, so the chain never gains a
  // half-filled phase.
  Job::State::publish(*record, true);
  if (state.last == nullptr) {
    job.registry_->setStartingPhase(&phase);
  } else {
    // A child also goes to the end of the chain, not next to its parent; only setParentPhase
    // records the nesting.
    state.last->setNext(&phase);
  }
  state.last = &phase;
  job.registry_->setLastPhase(&phase);
  job.registry_->setNumPhases();
  return Phase(&job, record);
}

void Job::succeed() {
  std::lock_guard<std::mutex> hold(state_->mutex);
  // The first outcome stands, except that fail() may still replace a success.
  if (state_->report.outcome != Outcome::kRunning) return;
  state_->report.outcome = Outcome::kSucceeded;
  state_->report.finishedAt = state_->now();
}

void Job::fail(std::string reason) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  const Outcome outcome = state_->report.outcome;
  // A job that succeeded can still fail, and finishedAt then moves to the time of the failure. An
  // earlier failure or abort keeps its own reason and time.
  if (outcome != Outcome::kRunning && outcome != Outcome::kSucceeded) return;
  state_->report.outcome = Outcome::kFailed;
  state_->report.reason = std::move(reason);
  state_->report.finishedAt = state_->now();
}

void Job::abort(std::string reason) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  // Unlike fail(), this does nothing once the job has succeeded. The phases are left as they are.
  if (state_->report.outcome != Outcome::kRunning) return;
  state_->report.outcome = Outcome::kAborted;
  state_->report.reason = std::move(reason);
  state_->report.finishedAt = state_->now();
}

snapshot::JobReport Job::report() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->report;
}

void Job::publish() {
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->publishLive();
}

// Returns with the mutex held, so the caller can read an up-to-date chain until unlock(). In
// between, the same thread must not call anything that locks the job, such as setText(), start()
// or report(), as the mutex is not recursive.
void Job::lockPublished() {
  state_->mutex.lock();
  state_->publishLive();
}

void Job::unlock() { state_->mutex.unlock(); }

snapshot::Feed Job::feed() {
  snapshot::Feed feed;
  // Captures this, so the feed must not be polled after the Job is gone.
  feed.source = [this] {
    snapshot::ChainCopy copy;
    snapshot::JobReport report;
    {
      std::lock_guard<std::mutex> hold(state_->mutex);
      state_->publishLive();
      // Chain and report are copied under one lock so that they agree. The snapshot is built after
      // its release, to keep workers waiting only for the copy.
      copy = snapshot::copyChain(*registry_);
      report = state_->report;
    }
    snapshot::Snapshot taken = snapshot::snapshotOf(std::move(copy));
    taken.job = std::move(report);
    return taken;
  };
  feed.describer.states = job_detail::jobStates();
  feed.describer.describe = job_detail::describeJobPhase;
  return feed;
}

// ---- Phase -------------------------------------------------------------

Phase::~Phase() { abort(); }

Phase::Phase(Phase&& other) noexcept : job_(other.job_), record_(other.record_) {
  // Emptied so that the destructor of other does not abort the phase now held here.
  other.job_ = nullptr;
  other.record_ = nullptr;
}

Phase& Phase::operator=(Phase&& other) noexcept {
  if (this != &other) {
    // The phase held until now loses its handle, so it is aborted unless it has already ended.
    abort();
    job_ = other.job_;
    record_ = other.record_;
    other.job_ = nullptr;
    other.record_ = nullptr;
  }
  return *this;
}

void Phase::add(std::uint64_t n) noexcept {
  // Takes no lock; the chain shows the new count at the next publish. Once the phase has ended,
  // publishLive() passes it by, and only setText() or setField() would publish it again.
  if (record_ != nullptr) record_->processed.add(n);
}

void Phase::set(std::uint64_t processed) noexcept {
  if (record_ != nullptr) record_->processed.set(processed);
}

void Phase::setTotal(std::uint64_t total) noexcept {
  if (record_ != nullptr) record_->total.store(total, std::memory_order_relaxed);
}

std::uint64_t Phase::processed() const noexcept {
  return record_ != nullptr ? record_->processed.load() : 0;
}

void Phase::setText(std::string_view text) {
  if (record_ == nullptr) return;
  std::lock_guard<std::mutex> hold(job_->state_->mutex);
  record_->lists.text.assign(text.data(), text.size());
  Job::State::publish(*record_, true);
}

void Phase::setField(std::string_view key, double value) {
  if (record_ == nullptr) return;
  std::lock_guard<std::mutex> hold(job_->state_->mutex);
  auto& fields = record_->lists.fields;
  // A key set again keeps its place: "a", "b", then "a" leaves "a" first with the new value.
  auto found = std::find_if(fields.begin(), fields.end(),
                            [key](const auto& field) { return field.first == key; });
  if (found == fields.end()) {
    fields.emplace_back(std::string(key), value);
  } else {
    found->second = value;
  }
  Job::State::publish(*record_, true);
}

PhaseState Phase::state() const {
  if (record_ == nullptr) return PhaseState::kPending;
  std::lock_guard<std::mutex> hold(job_->state_->mutex);
  return record_->state;
}

void Phase::start() {
  if (record_ == nullptr) return;
  Job::State& state = *job_->state_;
  std::lock_guard<std::mutex> hold(state.mutex);
  // Only a pending phase starts, so a second call keeps the first start time and an ended phase
  // stays ended.
  if (record_->state != PhaseState::kPending) return;
  record_->state = PhaseState::kRunning;
  record_->lists.startedAt = state.now();
  // Numbered from 1 in order of starting, for end() to find the latest start.
  record_->startedAs = ++state.starts;
  record_->phase->setPhaseStatus(stateStatus(PhaseState::kRunning));
  Job::State::publish(*record_, true);
  job_->registry_->setActivePhase(record_->phase);
}

// Callers pass only kEnded or kAborted. Children are not ended along with their parent.
void Phase::end(PhaseState ended) noexcept {
  if (record_ == nullptr) return;
  Job::State& state = *job_->state_;
  std::lock_guard<std::mutex> hold(state.mutex);
  Record& record = *record_;
  if (record.state == PhaseState::kEnded || record.state == PhaseState::kAborted) return;
  // Out of live and no longer running before the search below, so the phase cannot be chosen as
  // its own successor.
  state.ended(record);
  record.state = ended;
  record.lists.finishedAt = state.now();
  if (ended == PhaseState::kAborted) {
    record.phase->setAbortInfo();
  } else {
    record.phase->setPhaseStatus(stateStatus(ended));
  }
  // publishLive() no longer reaches this record, so the counts added so far must go out now.
  Job::State::publish(record, true);
  Vp_ProgressCallbacks& registry = *job_->registry_;
  if (registry.getActivePhase() == record.phase) {
    // The nearest running ancestor, else the running phase that started
    // last; with none, the phase stays active, as the last to end.
    Record* next = record.parent;
    while (next != nullptr && next->state != PhaseState::kRunning) next = next->parent;
    // With starts 1, 2 and 3 and no parents, ending the third while it is active makes the second
    // active.
    if (next == nullptr) {
      for (Record* other : state.live) {
        if (other->state == PhaseState::kRunning &&
            (next == nullptr || other->startedAs > next->startedAs)) {
          next = other;
        }
      }
    }
    if (next != nullptr) registry.setActivePhase(next->phase);
  }
}

void Phase::finish() { end(PhaseState::kEnded); }

void Phase::abort() noexcept { end(PhaseState::kAborted); }

Phase Phase::child(std::string name, const Unit& unit, std::optional<std::uint64_t> total) {
  Phase made = plannedChild(std::move(name), unit, total);
  made.start();
  return made;
}

Phase Phase::plannedChild(std::string name, const Unit& unit, std::optional<std::uint64_t> total) {
  // Other calls ignore an empty handle, but a child needs a job and a parent, so this one throws.
  if (record_ == nullptr) throw std::logic_error("vorpa::Phase::child of an empty Phase");
  return plannedIn(*job_, record_, std::move(name), unit, total);
}

}  // namespace vorpa
