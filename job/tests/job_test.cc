// SPDX-License-Identifier: MIT
#include "vorpa/job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorpa/snapshot/described.h"

namespace {

using vorpa::Job;
using vorpa::Outcome;
using vorpa::Phase;
using vorpa::PhaseState;
using vorpa::Unit;
using vorpa::snapshot::DescribedPhase;
using vorpa::snapshot::DescribedSnapshot;
using vorpa::snapshot::Stage;

// A job on a registry of its own, timed by a clock the test moves.
class JobTest : public ::testing::Test {
 protected:
  static constexpr double kEpoch = 1.8e9;  // Unix seconds, in 2027

  // Passing options() here runs a member function before the fixture is fully built. That works
  // because registry_ and seconds_ are declared above job_, so both exist by then.
  JobTest() : job_(options()) {}

  vorpa::JobOptions options() {
    vorpa::JobOptions made;
    made.registry = &registry_;
    // The clock captures this and reads seconds_ at each call, so a test that assigns seconds_
    // moves the time of whatever the job records next, not of what it has recorded already.
    made.clock = [this] {
      // The inner cast turns fractional seconds into the system clock's own tick type, which a
      // time_point needs; anything finer than a tick is cut off.
      return std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::duration<double>(kEpoch + seconds_)));
    };
    return made;
  }

  // Takes a new feed and snapshot at each call, so a result kept in a variable stays as it was
  // while the job moves on. No tracker is involved: times seen in it are the host's own, and
  // progress holds the fraction only.
  DescribedSnapshot described() {
    vorpa::snapshot::Feed feed = job_.feed();
    return vorpa::snapshot::describeSnapshot(feed.source(), feed.describer);
  }

  // Looks a phase up by identity, so a second phase of the same name would be found as "name#2".
  // The reference points into snapshot, which must outlive it. A missing name throws, which fails
  // the test instead of handing back something to dereference.
  static const DescribedPhase& named(const DescribedSnapshot& snapshot, const std::string& name) {
    for (const DescribedPhase& phase : snapshot.phases) {
      if (phase.identity == name) return phase;
    }
    throw std::runtime_error("no phase " + name);
  }

  // The order of these members matters: job_ keeps a pointer to registry_ and a clock that reads
  // seconds_, so it must be built after both and destroyed before them.
  Vp_ProgressCallbacks registry_;
  double seconds_ = 0;
  Job job_;
};

TEST_F(JobTest, PhasesHaveTheHostsNamesUnitsAndStates) {
  Phase scan = job_.phase("scan", Unit::items("files"));
  // A planned phase has its name and total from the start but stays pending until start(), so scan
  // remains the active phase although hash comes later in the chain.
  Phase hash = job_.planned("hash", Unit::bytes(), 4096);
  scan.add(3);
  scan.setText("a/b.txt");

  DescribedSnapshot running = described();
  // Fatal on purpose, since the lines below index phases 0 and 1.
  ASSERT_EQ(running.phases.size(), 2u);
  const DescribedPhase& first = named(running, "scan");
  EXPECT_EQ(first.description.state, "running");
  EXPECT_EQ(first.description.stage, Stage::kRunning);
  EXPECT_EQ(first.description.unit.name, "files");
  EXPECT_EQ(first.description.currentText, "a/b.txt");
  EXPECT_EQ(running.snapshot.phases[0].processed, 3);
  // No total was given for scan; the raw snapshot shows that as -1, which keeps it apart from a
  // total of 0.
  EXPECT_EQ(running.snapshot.phases[0].total, -1);
  EXPECT_EQ(named(running, "hash").description.stage, Stage::kPending);
  EXPECT_EQ(running.snapshot.phases[1].total, 4096);
  EXPECT_EQ(running.snapshot.job.outcome, Outcome::kRunning);
  EXPECT_EQ(registry_.getPhaseStatus(), Vp_ProgressCallbacks::kStatus1);  // scan is active

  scan.finish();
  hash.start();
  // The chain is now scan, hash, hash-file, so the starting phase's next is hash. That is how the
  // last check recognises the parent as active once the child has finished.
  Phase file = hash.child("hash-file", Unit::bytes(), 100);
  DescribedSnapshot nested = described();
  ASSERT_EQ(nested.phases.size(), 3u);
  EXPECT_EQ(named(nested, "scan").description.state, "finished");
  EXPECT_EQ(named(nested, "hash-file").parentIdentity, "hash");
  file.finish();
  // The parent runs still, and is the active phase again.
  EXPECT_EQ(registry_.getActivePhase(), registry_.getStartingPhase()->getNext());
}

TEST_F(JobTest, FieldsShowInTheOrderFirstSetWithTheirLatestValues) {
  Phase phase = job_.phase("hash", Unit::bytes());
  phase.setField("errors", 1);
  phase.setField("files\x1b[2J", 10);
  // Setting a key again replaces its value in place: errors=1, files=10, errors=2 reads back as
  // errors=2, then files=10, two fields and not three.
  phase.setField("errors", 2);
  phase.finish();
  const DescribedSnapshot snapshot = described();
  const auto& fields = snapshot.phases[0].description.fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].key, "errors");
  EXPECT_EQ(fields[0].value, 2);
  EXPECT_EQ(fields[1].key, "files\x1b[2J");  // as given: the views escape it
  EXPECT_EQ(fields[1].value, 10);
  // A field set without a metric name is for JSON only.
  EXPECT_TRUE(fields[0].metric.empty());
}

// Every way a phase can go unfinished ends it aborted, its name and text
// still readable.
TEST_F(JobTest, AnUnfinishedPhaseIsAborted) {
  { Phase left = job_.phase("left", Unit::items()); }
  // The throw destroys the phase during unwinding, before the handler runs. The count of 4 and the
  // text set before it must survive the phase object.
  try {
    Phase unwound = job_.phase("unwound", Unit::items(), 10);
    unwound.add(4);
    unwound.setText("item 4");
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  Phase replaced = job_.phase("replaced", Unit::items());
  // The new phase is created first, then assigned over the old one, which ends the old one as
  // aborted. The chain therefore holds both: left, unwound, replaced, replacement, finished, at
  // positions 0 to 4.
  replaced = job_.phase("replacement", Unit::items());
  Phase finished = job_.phase("finished", Unit::items());
  finished.finish();
  finished.abort();  // ended already: stays so

  DescribedSnapshot snapshot = described();
  for (const char* name : {"left", "unwound", "replaced"}) {
    EXPECT_EQ(named(snapshot, name).description.state, "aborted") << name;
    EXPECT_EQ(named(snapshot, name).description.stage, Stage::kEnded) << name;
  }
  EXPECT_EQ(named(snapshot, "unwound").description.currentText, "item 4");
  EXPECT_EQ(snapshot.snapshot.phases[1].processed, 4);
  EXPECT_EQ(snapshot.snapshot.phases[1].status, Vp_ProgressCallbacks::kStatusAborted);
  EXPECT_EQ(named(snapshot, "replacement").description.state, "running");
  EXPECT_EQ(named(snapshot, "finished").description.state, "finished");
}

TEST_F(JobTest, ConcurrentAddsFromManyThreadsSumExactly) {
  Phase phase = job_.phase("work", Unit::items());
  constexpr int kThreads = 8;
  constexpr std::uint64_t kAdds = 50000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The threads share one Phase by reference, so they must be joined before it goes out of
    // scope.
    threads.emplace_back([&phase] {
      for (std::uint64_t i = 0; i < kAdds; ++i) phase.add();
    });
  }
  // Snapshots taken meanwhile never see the count go down.
  int last = 0;
  for (int i = 0; i < 50; ++i) {
    const int seen = described().snapshot.phases[0].processed;
    // Must not be a fatal assertion: returning from here would destroy threads that are still
    // joinable, and that terminates the program.
    EXPECT_GE(seen, last);
    last = seen;
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads times 50000 adds is 400000, well within an int, so no shift applies and the raw
  // snapshot count below can be compared directly.
  EXPECT_EQ(phase.processed(), kThreads * kAdds);
  EXPECT_EQ(described().snapshot.phases[0].processed, static_cast<int>(kThreads * kAdds));
}

// Counts past what an int holds are shifted into it, and read back in
// the unit as the host gave them.
TEST_F(JobTest, CountsBeyond31BitsScaleAndReadBack) {
  struct Case {
    std::uint64_t total;
    std::uint64_t processed;
    // The smallest shift that brings the larger of the two counts within INT32_MAX. For 2^40, a
    // shift of 9 leaves 2^31, one too many, so it is 10; for 2^64 - 2, a shift of 33 leaves
    // exactly 2^31 - 1.
    int shift;
  };
  const Case cases[] = {
      {100, 40, 0},
      {INT32_MAX, INT32_MAX, 0},
      {std::uint64_t{1} << 31, 1, 1},
      {std::uint64_t{1} << 40, std::uint64_t{1} << 40, 10},
      {std::uint64_t{1} << 40, std::uint64_t{3} << 38, 10},
      {~std::uint64_t{0} - 1, std::uint64_t{1} << 62, 33},
  };
  for (const Case& c : cases) {
    // A registry and job per case, so that no shift or phase carries over from the case before.
    // The registry is declared first because it must outlive the job.
    Vp_ProgressCallbacks registry;
    vorpa::JobOptions options;
    options.registry = &registry;
    Job job(options);
    Phase phase = job.phase("read", Unit::bytes(), c.total);
    phase.set(c.processed);
    vorpa::snapshot::Feed feed = job.feed();
    DescribedSnapshot snapshot = vorpa::snapshot::describeSnapshot(feed.source(), feed.describer);
    const DescribedPhase& read = snapshot.phases[0];
    SCOPED_TRACE(c.total);
    EXPECT_EQ(read.description.unit.name, "bytes");
    EXPECT_EQ(read.description.unit.shift, c.shift);
    // Shifting down and up again clears the low bits that the int could not keep: a processed
    // count of 1 at shift 1 reads back as 0. What remains has at most 31 significant bits, so the
    // conversion to double is exact.
    EXPECT_EQ(
        *vorpa::snapshot::inUnits(snapshot.snapshot.phases[0].processed, read.description.unit),
        static_cast<double>(c.processed >> c.shift << c.shift));
    EXPECT_EQ(*vorpa::snapshot::inUnits(snapshot.snapshot.phases[0].total, read.description.unit),
              static_cast<double>(c.total >> c.shift << c.shift));
  }
}

TEST_F(JobTest, TheShiftNeverGoesDown) {
  Phase phase = job_.phase("read", Unit::bytes());
  // 2^32 shifted by 1 is 2^31, still one past INT32_MAX, so the shift has to be 2.
  phase.set(std::uint64_t{1} << 32);
  EXPECT_EQ(described().phases[0].description.unit.shift, 2);
  phase.set(10);
  const DescribedSnapshot after = described();
  EXPECT_EQ(after.phases[0].description.unit.shift, 2);
  EXPECT_EQ(after.snapshot.phases[0].processed, 2);  // 10 >> 2
}

TEST_F(JobTest, TheFeedCarriesTheOutcomeAsTheHostDeclaredIt) {
  EXPECT_EQ(described().snapshot.job.outcome, Outcome::kRunning);
  // The clock stood at 0 seconds when the fixture built the job, so its start is kEpoch itself.
  EXPECT_EQ(*described().snapshot.job.startedAt, kEpoch);
  seconds_ = 12.5;
  // The first failure fixes the outcome, the reason and the end time; the two calls after it must
  // change none of them.
  job_.fail("3 files unreadable");
  job_.succeed();  // a failure stands
  job_.abort("late");
  const auto report = described().snapshot.job;
  EXPECT_EQ(report.outcome, Outcome::kFailed);
  EXPECT_EQ(report.reason, "3 files unreadable");
  EXPECT_EQ(*report.finishedAt, kEpoch + 12.5);
  // Asks a fresh snapshot again, to show that reading the reason does not use it up.
  EXPECT_FALSE(described().snapshot.job.reason.empty());
}

// Success is the job's word until its end; a failure after it (its report
// not written) is the outcome, with its own end time.
TEST_F(JobTest, AFailureAfterSuccessIsTheOutcome) {
  seconds_ = 5;
  job_.succeed();
  job_.abort("too late");  // an abort does not undo a success
  EXPECT_EQ(job_.report().outcome, Outcome::kSucceeded);
  // Moves the clock on so that the end time tells which call set it: 5 would be the success, 6 the
  // failure.
  seconds_ = 6;
  job_.fail("the summary could not be written");
  const auto report = described().snapshot.job;
  EXPECT_EQ(report.outcome, Outcome::kFailed);
  EXPECT_EQ(report.reason, "the summary could not be written");
  EXPECT_EQ(*report.finishedAt, kEpoch + 6);
}

TEST(JobOutcome, EachOutcomeIsReported) {
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*declare)(Job&);
    Outcome outcome;
    const char* name;
  };
  const Case cases[] = {
      {[](Job& job) { job.succeed(); }, Outcome::kSucceeded, "succeeded"},
      {[](Job& job) { job.fail("no space"); }, Outcome::kFailed, "failed"},
      {[](Job& job) { job.abort("interrupted"); }, Outcome::kAborted, "aborted"},
  };
  for (const Case& c : cases) {
    Vp_ProgressCallbacks registry;
    vorpa::JobOptions options;
    options.registry = &registry;
    Job job(options);
    c.declare(job);
    EXPECT_EQ(job.report().outcome, c.outcome);
    EXPECT_STREQ(vorpa::snapshot::outcomeName(job.report().outcome), c.name);
    // These jobs are given no test clock, so the end time can be checked for presence but not for
    // its value.
    EXPECT_TRUE(job.report().finishedAt.has_value());
  }
}

// A view that first sees a phase long after it ended still shows when the
// host started and ended it.
TEST_F(JobTest, TheFeedsTimesAreTheHosts) {
  seconds_ = 0.7;
  Phase scan = job_.phase("scan", Unit::items());
  seconds_ = 1.4;
  scan.finish();
  Phase hash = job_.phase("hash", Unit::items());
  seconds_ = 30;

  // A new tracker remembers nothing, and its first snapshot comes after scan ended. By its own
  // reckoning scan would have no start and would end at the snapshot's time, so the times checked
  // below can come only from the host.
  vorpa::snapshot::PhaseTracker tracker;
  vorpa::snapshot::Feed feed = job_.feed();
  const DescribedSnapshot tracked = tracker.track(feed.source(), feed.describer);
  const DescribedPhase& first = named(tracked, "scan");
  EXPECT_EQ(*first.startedAt, kEpoch + 0.7);
  EXPECT_EQ(*first.finishedAt, kEpoch + 1.4);
  // Compared loosely because doubles near 1.8e9 lie about 2.4e-7 apart, so the difference of two
  // such times is not exactly 0.7.
  EXPECT_NEAR(*first.progress.secondsTaken, 0.7, 1e-6);
  EXPECT_EQ(*named(tracked, "hash").startedAt, kEpoch + 1.4);
  EXPECT_FALSE(named(tracked, "hash").finishedAt.has_value());
}

TEST_F(JobTest, TrackIsAPhaseOverARange) {
  const std::vector<int> items = {1, 2, 3, 4};
  int sum = 0;
  for (const int item : vorpa::track(job_, "sum", items)) {
    sum += item;
    if (item == 2) {
      // An item counts once its loop body is done: while item 2 is being worked on, only item 1
      // has been counted.
      EXPECT_EQ(described().snapshot.phases[0].processed, 1);
    }
  }
  EXPECT_EQ(sum, 10);
  for (const int item : vorpa::track(job_, "early", items, Unit::items("rows"))) {
    // Leaving the loop destroys the range before it reached its end, which aborts the phase. Item
    // 2 was not completed, so the processed count stays at 1.
    if (item == 2) break;
  }
  const DescribedSnapshot snapshot = described();
  EXPECT_EQ(named(snapshot, "sum").description.state, "finished");
  EXPECT_EQ(snapshot.snapshot.phases[0].processed, 4);
  EXPECT_EQ(snapshot.snapshot.phases[0].total, 4);
  EXPECT_EQ(named(snapshot, "early").description.state, "aborted");
  EXPECT_EQ(named(snapshot, "early").description.unit.name, "rows");
  EXPECT_EQ(snapshot.snapshot.phases[1].processed, 1);
}

TEST(JobRegistry, TakesOnlyAnEmptyRegistryAndLeavesItEmpty) {
  Vp_ProgressCallbacks registry;
  vorpa::JobOptions options;
  options.registry = &registry;
  {
    Job job(options);
    Phase phase = job.phase("one", Unit::items());
    // The refused constructor must leave the first job's chain as it was: the phase count is still
    // 1 afterwards. That count also shows that a finished phase stays in the registry until its
    // job goes.
    EXPECT_THROW(Job second(options), std::invalid_argument);
    phase.finish();
    EXPECT_EQ(registry.getNumPhases(), 1);
  }
  EXPECT_EQ(registry.getStartingPhase(), nullptr);
  EXPECT_EQ(registry.getActivePhase(), nullptr);
  Job again(options);  // the registry is free again
}

TEST(JobRegistry, AnEmptyPhaseDoesNothing) {
  Phase empty;
  empty.add(3);
  empty.finish();
  empty.setText("x");
  EXPECT_EQ(empty.processed(), 0u);
  EXPECT_FALSE(empty);
  // The other calls can quietly do nothing, but child() has to return a phase and there is no job
  // to make it in, so it throws.
  EXPECT_THROW(empty.child("c", Unit::items()), std::logic_error);
}

// A host reading the registry itself sees the counts the phases hold.
TEST_F(JobTest, WithRegistryReadsPublishedCounts) {
  Phase phase = job_.phase("work", Unit::items(), 10);
  phase.add(7);
  // withRegistry() hands back what the callback returns, so the count can be copied out and
  // checked after the call.
  const int processed =
      job_.withRegistry([](Vp_ProgressCallbacks& registry) { return registry.getNumProcessed(); });
  EXPECT_EQ(processed, 7);
}

// What one phase must show, changed as the phase is.
struct PhaseModel {
  std::string name;
  // Index of the parent in models_, which is also its position in the chain because phases are
  // appended to both in the same order; -1 for none.
  int parent = -1;
  PhaseState state = PhaseState::kPending;
  // The latest count given, which goes on changing after the phase has ended; shownProcessed does
  // not.
  std::uint64_t processed = 0;
  std::optional<std::uint64_t> total;
  // What the registry shows: the latest counts until the phase ends, then
  // those it ended with.
  std::uint64_t shownProcessed = 0;
  std::optional<std::uint64_t> shownTotal;

  bool ended() const { return state == PhaseState::kEnded || state == PhaseState::kAborted; }
  void counted() {
    if (ended()) return;
    shownProcessed = processed;
    shownTotal = total;
  }
};

// Random changes to a job's phases against models of what each must show.
class JobModelTest : public ::testing::Test {
 protected:
  JobModelTest() : job_(options()) {}
  vorpa::JobOptions options() {
    vorpa::JobOptions made;
    made.registry = &registry_;
    return made;
  }

  // The random shift of 0 to 63 spreads the counts over all sizes. Unshifted 64-bit draws would
  // hardly ever fit an int, and the small counts would go untested.
  std::uint64_t anyCount() { return random_() >> (random_() % 64); }

  void addPhase() {
    PhaseModel model;
    model.name = "p" + std::to_string(models_.size());
    const bool planned = random_() % 3 == 0;
    if (random_() % 2 == 0) model.total = anyCount();
    const Unit unit = Unit::bytes();
    if (!phases_.empty() && random_() % 2 == 0) {
      // Any earlier phase may become the parent, including one that is pending or has ended.
      const std::size_t parent = random_() % phases_.size();
      model.parent = static_cast<int>(parent);
      phases_.push_back(planned ? phases_[parent].plannedChild(model.name, unit, model.total)
                                : phases_[parent].child(model.name, unit, model.total));
    } else {
      phases_.push_back(planned ? job_.planned(model.name, unit, model.total)
                                : job_.phase(model.name, unit, model.total));
    }
    model.state = planned ? PhaseState::kPending : PhaseState::kRunning;
    model.counted();
    models_.push_back(model);
  }

  void changePhase(std::size_t which) {
    Phase& phase = phases_[which];
    PhaseModel& model = models_[which];
    switch (random_() % 6) {
      case 0: {
        const std::uint64_t n = anyCount();
        // Unsigned addition wraps at 64 bits, and the phase is expected to wrap the same way.
        model.processed += n;
        phase.add(n);
      } break;
      case 1:
        model.processed = anyCount();
        phase.set(model.processed);
        break;
      case 2:
        model.total = anyCount();
        phase.setTotal(*model.total);
        break;
      case 3:
        phase.start();
        // Only a pending phase is moved by start(); one that runs or has ended stays as it is.
        if (model.state == PhaseState::kPending) model.state = PhaseState::kRunning;
        break;
      case 4:
        phase.finish();
        model.counted();
        if (!model.ended()) model.state = PhaseState::kEnded;
        break;
      default:
        phase.abort();
        model.counted();
        if (!model.ended()) model.state = PhaseState::kAborted;
        break;
    }
    // Does nothing for an ended phase. One finished at 7 and then given 3 more has processed 10
    // here, while the registry must go on showing 7.
    model.counted();
  }

  static int publicStatus(PhaseState state) {
    const Vp_Phase::Status status = vorpa::stateStatus(state);
    // A phase not yet started has an internal status that the public interface reports as
    // kStatusOther; the other statuses keep their number.
    return status == Vp_Phase::kStatusInitial ? Vp_ProgressCallbacks::kStatusOther
                                              : static_cast<int>(status);
  }

  void expectShowsTheModels() {
    vorpa::snapshot::Feed feed = job_.feed();
    const DescribedSnapshot snapshot =
        vorpa::snapshot::describeSnapshot(feed.source(), feed.describer);
    ASSERT_EQ(snapshot.phases.size(), models_.size());
    for (std::size_t i = 0; i < models_.size(); ++i) {
      const PhaseModel& model = models_[i];
      const auto& raw = snapshot.snapshot.phases[i];
      const auto& description = snapshot.phases[i].description;
      SCOPED_TRACE(model.name);
      ASSERT_EQ(description.name, model.name);
      ASSERT_EQ(raw.parentPosition, model.parent);
      ASSERT_EQ(raw.status, publicStatus(model.state));
      // The shift is taken as reported, not predicted. The checks below show that both counts use
      // it and that it is large enough; that it is no larger than needed is tested by
      // CountsBeyond31BitsScaleAndReadBack.
      const int shift = description.unit.shift;
      // The cast turns a negative raw count into a huge one, so an overflowed int fails here too.
      ASSERT_EQ(static_cast<std::uint64_t>(raw.processed), model.shownProcessed >> shift);
      ASSERT_EQ(raw.total, model.shownTotal ? static_cast<int>(*model.shownTotal >> shift) : -1);
      const std::uint64_t largest = std::max(model.shownProcessed, model.shownTotal.value_or(0));
      ASSERT_LE(largest >> shift, static_cast<std::uint64_t>(INT32_MAX));
    }
  }

  // The fixed seed makes each run draw the same numbers, so a failure at some step can be
  // repeated.
  std::mt19937_64 random_{20270103};
  Vp_ProgressCallbacks registry_;
  Job job_;
  // phases_[i] and models_[i] belong together and must grow together. Being declared after job_,
  // the phases are destroyed before the job they belong to.
  std::vector<Phase> phases_;
  std::vector<PhaseModel> models_;
};

TEST_F(JobModelTest, RandomChangesShowAsTheModelsSay) {
  for (int step = 0; step < 2000; ++step) {
    // About one step in seven adds a phase, which gives some 286 of them by the end; the other
    // steps change a random one.
    if (phases_.empty() || random_() % 7 == 0) {
      addPhase();
    } else {
      changePhase(random_() % phases_.size());
    }
    // A fatal assertion returns only from the helper it is in. This wrapper stops the loop as
    // well, so the step named is the first one that went wrong.
    ASSERT_NO_FATAL_FAILURE(expectShowsTheModels()) << "after step " << step;
  }
}

}  // namespace
