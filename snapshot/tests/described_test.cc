// SPDX-License-Identifier: MIT
#include "vorpa/snapshot/described.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorpa/snapshot/describer.h"

namespace vorpa {
namespace snapshot {
namespace {

using std::chrono::seconds;

// A phase of the chain a test builds: its name (as its describer gives
// it), its parent's index (-1 for none) and its stage.
struct Row {
  std::string name;
  int parent = -1;
  Stage stage = Stage::kPending;
};

// Phase i's first text carries its name and its status its stage, so that
// the describer reads both from the snapshot alone.
Snapshot chainOf(const std::vector<Row>& rows, int second) {
  Snapshot snapshot;
  snapshot.takenAt = std::chrono::system_clock::time_point(seconds(second));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PhaseSnapshot& phase = snapshot.phases.emplace_back();
    phase.position = static_cast<int>(i);
    phase.parentPosition = rows[i].parent;
    phase.status = static_cast<int>(rows[i].stage);
    phase.texts = {rows[i].name};
  }
  return snapshot;
}

Describer namingDescriber() {
  Describer describer;
  describer.describe = [](const PhaseSnapshot& phase) {
    PhaseDescription description;
    description.name = phase.texts.at(0);
    description.stage = static_cast<Stage>(phase.status);
    return description;
  };
  return describer;
}

std::vector<std::string> identities(const DescribedSnapshot& described) {
  std::vector<std::string> all;
  for (const DescribedPhase& phase : described.phases) all.push_back(phase.identity);
  return all;
}

std::vector<std::string> identities(const TrackedSnapshot& tracked, const Describer& describer) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < tracked.snapshot().phases.size(); ++i) {
    all.push_back(tracked.described(i, describer).identity);
  }
  return all;
}

struct IdentityCase {
  std::vector<std::string> names;
  std::vector<std::string> identities;
};

void PrintTo(const IdentityCase& row, std::ostream* out) {
  *out << ::testing::PrintToString(row.names);
}

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, IsTheNameMadeUniqueInChainOrder) {
  std::vector<Row> rows;
  for (const std::string& name : GetParam().names) rows.push_back({name});
  EXPECT_EQ(identities(describeSnapshot(chainOf(rows, 0), namingDescriber())),
            GetParam().identities);
  // The same when the tracker makes them, twice: the identities it
  // remembers from the snapshot before are no longer taken.
  PhaseTracker tracker;
  for (int second = 0; second < 2; ++second) {
    EXPECT_EQ(
        identities(tracker.follow(chainOf(rows, second), namingDescriber()), namingDescriber()),
        GetParam().identities);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Identity,
    ::testing::Values(IdentityCase{{"a", "b"}, {"a", "b"}},
                      IdentityCase{{"a", "a", "a"}, {"a", "a#2", "a#3"}},
                      IdentityCase{{"a", "b", "a", "b"}, {"a", "b", "a#2", "b#2"}},
                      // A name that looks like a suffix is never given twice.
                      IdentityCase{{"a#2", "a", "a"}, {"a#2", "a", "a#3"}},
                      IdentityCase{{"a", "a", "a#2"}, {"a", "a#2", "a#2#2"}},
                      // Names that are shown alike are told apart.
                      IdentityCase{{"a\xff", "a\xfe", "\x1b"},
                                   {"a\xef\xbf\xbd", "a\xef\xbf\xbd#2", "\\x1b"}},
                      // An empty name is the default one.
                      IdentityCase{{"", "id19"}, {"id19", "id19#2"}}));

TEST(Identity, ParentIsTheParentsIdentity) {
  const DescribedSnapshot described = describeSnapshot(
      chainOf({{"hash"}, {"file", 0}, {"file", 0}, {"x", 9}}, 0), namingDescriber());
  EXPECT_EQ(described.phases[0].parentIdentity, "");
  EXPECT_EQ(described.phases[2].parentIdentity, "hash");
  EXPECT_EQ(described.phases[3].parentIdentity, "");  // a parent outside the chain
}

// A chain of 15 phases, top-level ones and their nested ones, and the
// phase at position 15 after them; then 12 nested phases are inserted
// before it, moving it to 27.  Its identity, and its start, stay.
TEST(PhaseTracker, KeepsIdentityAndTimesWhenPhasesAreInsertedBefore) {
  std::vector<Row> rows;
  for (int top = 0; top < 5; ++top) {
    const int at = static_cast<int>(rows.size());
    rows.push_back({"top", -1, Stage::kEnded});
    rows.push_back({"nested", at, Stage::kEnded});
    rows.push_back({"nested", at, Stage::kEnded});
  }
  rows.push_back({"last", -1, Stage::kRunning});
  PhaseTracker tracker;
  const DescribedSnapshot before = tracker.track(chainOf(rows, 100), namingDescriber());
  ASSERT_EQ(before.phases[15].identity, "last");

  rows.insert(rows.begin() + 3, 12, Row{"nested", 0, Stage::kPending});
  const DescribedSnapshot after = tracker.track(chainOf(rows, 200), namingDescriber());
  ASSERT_EQ(after.phases.size(), 28u);
  EXPECT_EQ(after.phases[27].identity, "last");
  EXPECT_EQ(after.phases[27].startedAt, 100.0);
  // Those of the same name before the place of insertion keep theirs too.
  EXPECT_EQ(after.phases[2].identity, "nested#2");
  EXPECT_EQ(after.phases[2].finishedAt, 100.0);
  EXPECT_EQ(after.phases[3].identity, "nested#3");
  EXPECT_EQ(after.phases[15].identity, "top#2");
  EXPECT_EQ(after.phases[15].finishedAt, 100.0);
}

TEST(PhaseTracker, RemembersWhenEachStageWasFirstSeen) {
  PhaseTracker tracker;
  const Describer describer = namingDescriber();
  // a: pending, then running, running, ended, ended.  b: seen ended first.
  DescribedSnapshot got =
      tracker.track(chainOf({{"a", -1, Stage::kPending}, {"b", -1, Stage::kEnded}}, 10), describer);
  EXPECT_FALSE(got.phases[0].startedAt);
  EXPECT_FALSE(got.phases[0].finishedAt);
  EXPECT_FALSE(got.phases[1].startedAt);
  EXPECT_EQ(got.phases[1].finishedAt, 10.0);
  tracker.track(chainOf({{"a", -1, Stage::kRunning}, {"b", -1, Stage::kEnded}}, 20), describer);
  got = tracker.track(chainOf({{"a", -1, Stage::kRunning}, {"b", -1, Stage::kRunning}}, 30),
                      describer);
  EXPECT_EQ(got.phases[0].startedAt, 20.0);
  EXPECT_FALSE(got.phases[0].finishedAt);
  EXPECT_FALSE(got.phases[1].startedAt);  // ended before it was ever seen running
  tracker.track(chainOf({{"a", -1, Stage::kEnded}, {"b", -1, Stage::kEnded}}, 40), describer);
  got = tracker.track(chainOf({{"a", -1, Stage::kEnded}, {"b", -1, Stage::kEnded}}, 50), describer);
  EXPECT_EQ(got.phases[0].startedAt, 20.0);
  EXPECT_EQ(got.phases[0].finishedAt, 40.0);
  EXPECT_EQ(got.phases[1].finishedAt, 10.0);
}

TEST(PhaseTracker, ForgetsPhasesThatLeftTheChain) {
  PhaseTracker tracker;
  const Describer describer = namingDescriber();
  tracker.track(chainOf({{"a", -1, Stage::kRunning}, {"b", -1, Stage::kRunning}}, 10), describer);
  tracker.track(chainOf({{"b", -1, Stage::kRunning}}, 20), describer);
  const DescribedSnapshot got = tracker.track(
      chainOf({{"a", -1, Stage::kRunning}, {"b", -1, Stage::kRunning}}, 30), describer);
  EXPECT_EQ(got.phases[0].startedAt, 30.0);  // a new phase of the same name
  EXPECT_EQ(got.phases[1].startedAt, 10.0);
}

TEST(PhaseTracker, ChangesNothingWhenTheDescriberThrows) {
  PhaseTracker tracker;
  tracker.track(chainOf({{"a", -1, Stage::kRunning}}, 10), namingDescriber());
  Describer failing;
  failing.describe = [](const PhaseSnapshot&) -> PhaseDescription {
    throw std::runtime_error("no");
  };
  EXPECT_THROW(tracker.track(chainOf({{"b"}}, 20), failing), std::runtime_error);
  const DescribedSnapshot got =
      tracker.track(chainOf({{"a", -1, Stage::kRunning}}, 30), namingDescriber());
  EXPECT_EQ(got.phases[0].startedAt, 10.0);
}

// A describer that reads everything a description has from the snapshot:
// name, stage, host times and the current text from the lists, a field and
// a unit.
Describer fullDescriber() {
  Describer describer;
  describer.states = {{static_cast<int>(Stage::kRunning), "running", Stage::kRunning},
                      {static_cast<int>(Stage::kEnded), "ended", Stage::kEnded}};
  describer.describe = [](const PhaseSnapshot& phase) {
    PhaseDescription description;
    description.name = phase.texts.at(0);
    description.stage = static_cast<Stage>(phase.status);
    description.state = stageName(description.stage);
    description.unit = {"bytes", 10};
    description.fields.push_back({"done", "done_bytes", "bytes", "Done.", phase.processed * 2.0});
    if (phase.texts.size() > 1) description.currentText = phase.texts[1];
    if (phase.doubles.size() == 2) {
      description.startedAt = phase.doubles[0];
      description.finishedAt = phase.doubles[1];
      description.seconds = phase.doubles[1] - phase.doubles[0];
    }
    return description;
  };
  return describer;
}

void expectSame(const DescribedPhase& got, const DescribedPhase& want) {
  const PhaseDescription& a = got.description;
  const PhaseDescription& b = want.description;
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.stage, b.stage);
  EXPECT_EQ(a.unit.name, b.unit.name);
  EXPECT_EQ(a.unit.shift, b.unit.shift);
  ASSERT_EQ(a.fields.size(), b.fields.size());
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    EXPECT_EQ(a.fields[i].key, b.fields[i].key);
    EXPECT_EQ(a.fields[i].metric, b.fields[i].metric);
    EXPECT_EQ(a.fields[i].value, b.fields[i].value);
  }
  EXPECT_EQ(a.currentText, b.currentText);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(got.identity, want.identity);
  EXPECT_EQ(got.parentIdentity, want.parentIdentity);
  EXPECT_EQ(got.startedAt, want.startedAt);
  EXPECT_EQ(got.finishedAt, want.finishedAt);
  EXPECT_EQ(got.progress.fraction, want.progress.fraction);
  EXPECT_EQ(got.progress.rate, want.progress.rate);
  EXPECT_EQ(got.progress.secondsLeft, want.progress.secondsLeft);
  EXPECT_EQ(got.progress.secondsTaken, want.progress.secondsTaken);
}

// One chain through five snapshots, followed by one tracker and tracked by
// another: names given twice and one that looks like a suffix, bytes that
// are not UTF-8, an empty name, a parent outside the chain, phases that
// start, count (rates and what is left) and end, one timed by its host,
// one that leaves the chain and comes back, and phases inserted before.
TEST(PhaseTracker, FollowGivesWhatTrackGives) {
  struct Step {
    const char* name;
    int parent;
    Stage stage;
    int processed;
    bool hostTimed;
  };
  const std::vector<std::vector<Step>> steps = {
      {{"top", -1, Stage::kRunning, 0, false},
       {"file", 0, Stage::kPending, -1, false},
       {"file", 0, Stage::kPending, -1, false},
       {"file#2", 9, Stage::kPending, -1, false},
       {"bad\xff", -1, Stage::kEnded, 10, true},
       {"", -1, Stage::kRunning, 5, false}},
      {{"top", -1, Stage::kRunning, 100, false},
       {"file", 0, Stage::kRunning, 10, false},
       {"file", 0, Stage::kPending, -1, false},
       {"file#2", 9, Stage::kPending, -1, false},
       {"bad\xff", -1, Stage::kEnded, 10, true},
       {"", -1, Stage::kRunning, 50, false}},
      {{"top", -1, Stage::kRunning, 300, false},
       {"new", -1, Stage::kRunning, 1, false},
       {"file", 0, Stage::kEnded, 40, false},
       {"file", 0, Stage::kRunning, 5, false},
       {"file#2", 9, Stage::kRunning, 0, false},
       {"", -1, Stage::kRunning, 80, false}},
      {{"top", -1, Stage::kEnded, 600, false},
       {"new", -1, Stage::kRunning, 30, false},
       {"file", 0, Stage::kEnded, 40, false},
       {"file", 0, Stage::kEnded, 9, false},
       {"file#2", 9, Stage::kRunning, 7, false},
       {"bad\xff", -1, Stage::kEnded, 10, true},
       {"", -1, Stage::kEnded, 90, false}},
      {{"top", -1, Stage::kEnded, 600, false}, {"", -1, Stage::kEnded, 90, false}},
  };
  const Describer describer = fullDescriber();
  PhaseTracker tracking;
  PhaseTracker following;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    Snapshot snapshot;
    snapshot.takenAt = std::chrono::system_clock::time_point(seconds(10 * (step + 1)));
    for (const Step& row : steps[step]) {
      PhaseSnapshot& phase = snapshot.phases.emplace_back();
      phase.position = static_cast<int>(snapshot.phases.size() - 1);
      phase.parentPosition = row.parent;
      phase.status = static_cast<int>(row.stage);
      phase.total = 1000;
      phase.processed = row.processed;
      phase.texts = {row.name, "at " + std::to_string(step)};
      if (row.hostTimed) phase.doubles = {3.0, 7.5};
    }
    const DescribedSnapshot tracked = tracking.track(snapshot, describer);
    const TrackedSnapshot followed = following.follow(snapshot, describer);
    ASSERT_EQ(followed.snapshot().phases.size(), tracked.phases.size());
    EXPECT_EQ(followed.states().size(), tracked.states.size());
    for (std::size_t i = 0; i < tracked.phases.size(); ++i) {
      SCOPED_TRACE("snapshot " + std::to_string(step) + ", phase " + std::to_string(i));
      EXPECT_EQ(followed.stage(i), tracked.phases[i].description.stage);
      expectSame(followed.described(i, describer), tracked.phases[i]);
    }
  }
}

// A describer that fails midway leaves the phases it described remembered
// and forgets none, where track(), which describes all first, changes
// nothing.
TEST(PhaseTracker, FollowForgetsNothingWhenTheDescriberThrowsMidway) {
  PhaseTracker tracker;
  tracker.follow(chainOf({{"a", -1, Stage::kRunning}, {"b", -1, Stage::kRunning}}, 10),
                 namingDescriber());
  Describer failing = namingDescriber();
  failing.describe = [named = namingDescriber()](const PhaseSnapshot& phase) {
    if (phase.texts.at(0) == "b") throw std::runtime_error("no");
    return named.describe(phase);
  };
  EXPECT_THROW(tracker.follow(chainOf({{"c", -1, Stage::kRunning}, {"b"}}, 20), failing),
               std::runtime_error);
  const TrackedSnapshot got = tracker.follow(
      chainOf({{"a", -1, Stage::kRunning}, {"c", -1, Stage::kRunning}}, 30), namingDescriber());
  EXPECT_EQ(got.described(0, namingDescriber()).startedAt, 10.0);
  EXPECT_EQ(got.described(1, namingDescriber()).startedAt, 20.0);
}

// A host that gives no describer: ids, the library's own statuses, and
// running and finished as the interface guide has a host use 1 and 4.
TEST(DefaultDescriber, NamesByIdAndStatus) {
  struct Case {
    int status;
    const char* state;
    Stage stage;
  };
  const Case cases[] = {{0, "status0", Stage::kUnknown},   {1, "running", Stage::kRunning},
                        {2, "passed_over", Stage::kEnded}, {3, "aborted", Stage::kEnded},
                        {4, "finished", Stage::kEnded},    {5, "other", Stage::kUnknown}};
  for (const Case& c : cases) {
    PhaseSnapshot phase;
    phase.id = 7;
    phase.status = c.status;
    const PhaseDescription description = describePhase(Describer(), phase);
    EXPECT_EQ(description.name, "id7");
    EXPECT_EQ(description.state, c.state);
    EXPECT_EQ(description.stage, c.stage) << c.state;
    EXPECT_EQ(description.unit.name, "items");
    EXPECT_TRUE(description.fields.empty());
  }
  std::vector<std::string> names;
  for (const StateName& state : describedStates(Describer())) names.push_back(state.name);
  EXPECT_EQ(names, (std::vector<std::string>{"status0", "running", "passed_over", "aborted",
                                             "finished", "other"}));
}

}  // namespace
}  // namespace snapshot
}  // namespace vorpa
