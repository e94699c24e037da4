// SPDX-License-Identifier: MIT
#include "vorpa/watch/json.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sample_chain.h"
#include "vorpa/snapshot/text_bytes.h"

namespace vorpa {
namespace watch {
namespace {

using Json = nlohmann::ordered_json;
using snapshot::testing::hostileTexts;
using snapshot::testing::SampleChain;

// Checks how snapshots turn into JSON: one phase by phaseJson, the whole tree by snapshotJson, and
// text by renderJson and writeJson. Tests set up a snapshot, pair it with descriptions through
// described() or a tracker, and compare the outcome with literal dumps. Json is the ordered kind,
// which keeps keys as inserted, so a dump also pins their order. Rendered text is parsed back and
// compared with the tree, so the two forms must change together.
snapshot::DescribedSnapshot described(const snapshot::Snapshot& snapshot) {
  return snapshot::describeSnapshot(snapshot, snapshot::defaultDescriber());
}

// GoogleTest builds the fixture anew for each test, so a test may change snapshot_ without
// touching the others. sample_ must stay declared before snapshot_, whose initializer reads its
// registry: members are initialized in the order declared.
class SampleJson : public ::testing::Test {
 protected:
  SampleChain sample_;
  snapshot::Snapshot snapshot_ = snapshot::takeSnapshot(sample_.registry);
};

TEST_F(SampleJson, PhaseHasItsKeysInOrderWithNullForNeverSet) {
  // A null count beside an empty values array is a list never set. There is no values_base64 key
  // here, as the one text is valid UTF-8.
  EXPECT_EQ(phaseJson(snapshot_.phases[2]).dump(),
            R"({"position":2,"parent_position":1,"id":5,"status":1,"total":40,"processed":10,)"
            R"("lists":{"ints":{"count":null,"values":[]},"doubles":{"count":null,"values":[]},)"
            R"("texts":{"count":1,"values":["<img src=x onerror=alert(1)>"]}}})");
  EXPECT_EQ(phaseJson(snapshot_.phases[3]).dump(),
            R"({"position":3,"parent_position":null,"id":4,"status":5,"total":null,)"
            R"("processed":null,"lists":{"ints":{"count":null,"values":[]},)"
            R"("doubles":{"count":null,"values":[]},"texts":{"count":null,"values":[]}}})");
}

TEST_F(SampleJson, TextsThatAreNotUtf8ComeWithEveryTextExactly) {
  const Json texts = phaseJson(snapshot_.phases[1])["lists"]["texts"];
  EXPECT_EQ(texts["count"], 8);
  // Asserted, since the loop indexes a const Json, whose operator[] does not check bounds. The
  // base64 list has an entry for each text, so index i means the same text in both lists.
  ASSERT_EQ(texts["values"].size(), hostileTexts().size());
  ASSERT_EQ(texts["values_base64"].size(), hostileTexts().size());
  for (std::size_t i = 0; i < hostileTexts().size(); ++i) {
    EXPECT_EQ(texts["values"][i], snapshot::validUtf8(hostileTexts()[i])) << i;
    EXPECT_EQ(texts["values_base64"][i], snapshot::base64(hostileTexts()[i])) << i;
  }
  // Spelled out, because the loop above takes its expectation from validUtf8() itself. Bad bytes
  // become U+FFFD, which is ef bf bd in UTF-8: two before the words and one after.
  EXPECT_EQ(texts["values"][4], "\xef\xbf\xbd\xef\xbf\xbd not UTF-8 \xef\xbf\xbd");
}

// Only the library's -1 is "never set": any other number, 0 and -2
// included, is shown as it is; a parent or active phase at position 0 is a
// phase.
TEST(PhaseJson, NullOnlyForMinusOneAndPositionsBelowZero) {
  struct Row {
    int value;
    const char* count;     // total, processed and each list's count
    const char* position;  // parent_position and active_position
  };
  // The -2 row tells the two rules apart: as a count it is a plain number, as a position it is
  // below zero and so null. In the last row the positions are 1 while the only phase is at index
  // 0: a position is shown whether or not such a phase exists. Counts too are shown as set, though
  // the lists are empty.
  const Row rows[] = {{-1, "null", "null"}, {0, "0", "0"}, {-2, "-2", "null"}, {1, "1", "1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    snapshot::Snapshot snapshot;
    snapshot::PhaseSnapshot& phase = snapshot.phases.emplace_back();
    phase.total = phase.processed = row.value;
    phase.intCount = phase.doubleCount = phase.textCount = row.value;
    phase.parentPosition = snapshot.activePosition = row.value;
    const Json json = snapshotJson(described(snapshot), {}, PhaseDescriber());
    const Json& object = json["phases"][0];
    for (const char* key : {"total", "processed"}) EXPECT_EQ(object[key].dump(), row.count) << key;
    for (const char* list : {"ints", "doubles", "texts"}) {
      EXPECT_EQ(object["lists"][list]["count"].dump(), row.count) << list;
    }
    EXPECT_EQ(object["parent_position"].dump(), row.position);
    EXPECT_EQ(json["active_position"].dump(), row.position);
  }
}

TEST(PhaseJson, DoublesJsonCannotHoldAreNull) {
  snapshot::PhaseSnapshot phase;
  phase.doubleCount = 5;
  phase.doubles = {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 0.1, -1e300};
  phase.intCount = 0;
  const nlohmann::ordered_json lists = phaseJson(phase)["lists"];
  // Looked at in the tree and not just in the dump below, since the library writes a NaN or an
  // infinity as null when it dumps, which would hide a number left in the tree.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(lists["doubles"]["values"][i].is_null()) << i;
  EXPECT_EQ(lists.dump(), R"({"ints":{"count":0,"values":[]},)"
                          R"("doubles":{"count":5,"values":[null,null,null,0.1,-1e+300]},)"
                          R"("texts":{"count":null,"values":[]}})");
}

TEST_F(SampleJson, SnapshotHasTimeActivePhaseLabelsAndDescribedPhases) {
  using std::chrono::microseconds;
  // Given in microseconds to show that taken_at is in seconds, cut to the millisecond:
  // 1700000000123456 gives 1700000000.123. The 0.000456 s dropped is far more than
  // EXPECT_DOUBLE_EQ lets pass.
  snapshot_.takenAt = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          microseconds(1700000000123456)));
  const Labels labels = {{"zone", "b"}, {"job", "a\xff"}};
  int calls = 0;
  // The callback runs once for each phase, on an object that already holds the library's keys, so
  // it can read position, replace status and add extra at the end.
  const Json json = snapshotJson(described(snapshot_), labels,
                                 [&](const snapshot::PhaseSnapshot& phase, Json& object) {
                                   EXPECT_EQ(object["position"], phase.position);
                                   object["name"] = "phase " + std::to_string(phase.position);
                                   object["status"] = "replaced";
                                   object["extra"] = phase.position;
                                   ++calls;
                                 });

  EXPECT_EQ(calls, 4);
  EXPECT_DOUBLE_EQ(json["taken_at"].get<double>(), 1700000000.123);
  EXPECT_EQ(json["active_position"], 1);
  EXPECT_EQ(json["labels"].dump(), R"({"zone":"b","job":"a�"})");
  ASSERT_EQ(json["phases"].size(), 4u);
  EXPECT_EQ(json["phases"][3].value("name", ""), "phase 3");
  EXPECT_EQ(json["phases"][3]["status"], "replaced");
  EXPECT_EQ(json["phases"][3].back(), 3);  // added keys go last

  snapshot_.activePosition = -1;
  const snapshot::DescribedSnapshot plainSnapshot = described(snapshot_);
  // An empty PhaseDescriber adds nothing: the phase in the tree equals what phaseJson gives alone.
  // Having no labels makes an empty object, not null.
  const Json plain = snapshotJson(plainSnapshot, {}, PhaseDescriber());
  EXPECT_TRUE(plain["active_position"].is_null());
  EXPECT_EQ(plain["labels"], Json::object());
  EXPECT_EQ(plain["phases"][1], phaseJson(snapshot_.phases[1], plainSnapshot.phases[1]));
}

TEST_F(SampleJson, RenderedOnOneAsciiLineThatParsesBack) {
  const Labels labels = {{"job", "\x1b[2J\n\xe2\x80\xa8"}};
  // A describer's bytes that are not UTF-8 are shown, not thrown.
  const PhaseDescriber describe = [](const snapshot::PhaseSnapshot&, Json& object) {
    // A lead byte with nothing after it. The library's dump() throws on such text unless told to
    // replace it, so renderJson has to deal with it after the describer has run.
    object["raw"] = "\xc3";
  };
  const std::string line = renderJson(described(snapshot_), labels, describe);
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << static_cast<int>(byte);
  }
  EXPECT_NE(line.find(R"("job":"\u001b[2J\n\u2028")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"(\u00e9)"), std::string::npos);
  // A character beyond U+FFFF takes a surrogate pair: U+1F4C1 less 0x10000 is 0xF4C1, whose high
  // ten bits give d83d and low ten dcc1. It comes from the sample chain, not from the label.
  EXPECT_NE(line.find(R"(\ud83d\udcc1)"), std::string::npos);

  Json expected = snapshotJson(described(snapshot_), labels, PhaseDescriber());
  for (Json& phase : expected["phases"]) phase["raw"] = "\xef\xbf\xbd";
  EXPECT_EQ(Json::parse(line), expected);
}

// What the describer and the tracker say, after the library's keys: the
// sample chain as its own describer names it, with times.
TEST_F(SampleJson, PhaseHasWhatItsDescriberSays) {
  snapshot::DescribedSnapshot described =
      snapshot::describeSnapshot(snapshot_, snapshot::testing::sampleDescriber());
  described.phases[1].startedAt = 1700000000.5;
  described.phases[1].progress.rate = 2048;
  const Json hash = snapshotJson(described, {}, PhaseDescriber())["phases"][1];
  EXPECT_EQ(hash.begin().key(), "position");
  Json added = Json::object();
  bool past = false;
  // past turns true at "name" and stays so: the keys before it are the library's and are dropped,
  // the rest are copied in order for the comparison.
  for (auto item = hash.begin(); item != hash.end(); ++item) {
    past = past || item.key() == "name";
    if (past) added[item.key()] = item.value();
  }
  // Times and numbers not known are present as null, not left out. A double with a whole value
  // keeps its .0, as in 2048.0, so a switch to integers would show here.
  EXPECT_EQ(
      added.dump(),
      R"({"name":"hash","identity":"hash","state":"running","stage":"running",)"
      R"("count_unit":{"name":"bytes","shift":10},"started_at":1700000000.5,)"
      R"("finished_at":null,"fraction":0.25,"rate":2048.0,"seconds_left":null,"seconds_taken":null,"fields":[{"key":"files","value":7.0,"unit":null},)"
      R"({"key":"read","value":262144.0,"unit":"bytes"}],)"
      R"("current_text":"<img src=x onerror=alert(1)>"})");
  const Json pending = snapshotJson(described, {}, PhaseDescriber())["phases"][3];
  EXPECT_TRUE(pending["count_unit"].is_null());
  EXPECT_EQ(pending["stage"], "pending");
  EXPECT_EQ(pending["fields"], Json::array());
}

// Texts the describer gives are shown repaired, a value JSON cannot hold
// as null.
TEST(PhaseJson, DescribedTextsAreUtf8AndOddValuesNull) {
  snapshot::DescribedPhase phase;
  phase.identity = "a\xff#2";
  phase.description.name = "a\xff";
  phase.description.currentText = "\xc3";
  phase.description.fields = {{"k\xfe", "", "", "", std::nan("")}};
  const Json object = phaseJson(snapshot::PhaseSnapshot(), phase);
  EXPECT_EQ(object["name"], "a\xef\xbf\xbd");
  EXPECT_EQ(object["identity"], "a\xef\xbf\xbd#2");
  EXPECT_EQ(object["current_text"], "\xef\xbf\xbd");
  EXPECT_EQ(object["fields"].dump(), R"([{"key":"k�","value":null,"unit":null}])");
  EXPECT_EQ(object["stage"], "unknown");
}

// ---- the job -----------------------------------------------------------------

// A snapshot of no phases taken at 130 s, with job.
snapshot::DescribedSnapshot withJob(snapshot::JobReport job) {
  snapshot::DescribedSnapshot described;
  described.snapshot.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(130));
  described.snapshot.job = std::move(job);
  return described;
}

// "job" goes before "phases", with each time only when known and the
// seconds it has run: to its end, or to the snapshot while it runs.
TEST(SnapshotJson, HasTheJobWithTheTimesKnown) {
  using snapshot::Outcome;
  const double nan = std::nan("");
  // Worked from the snapshot's 130 s: the running job started at 100 has run 30 s, while the one
  // that ended at 160.5 has run 60.5 s, its own end counting even past the snapshot. Without a
  // start there is no seconds key. A NaN or infinite time counts as not known, and an unknown
  // outcome drops the whole job, reason and times included.
  const struct {
    snapshot::JobReport job;
    const char* json;  // "job", or "" for none
  } cases[] = {
      {{Outcome::kUnknown, "x", 100, 160}, ""},
      {{Outcome::kRunning, "", 100, {}}, R"({"state":"running","started":100.0,"seconds":30.0})"},
      {{Outcome::kSucceeded, "", 100, 160.5},
       R"({"state":"succeeded","started":100.0,"finished":160.5,"seconds":60.5})"},
      {{Outcome::kFailed, "disk full", {}, 160},
       R"({"state":"failed","reason":"disk full","finished":160.0})"},
      // Ended, yet with no end time: how long it ran is not known.
      {{Outcome::kAborted, "Ctrl-C", 100, {}},
       R"({"state":"aborted","reason":"Ctrl-C","started":100.0})"},
      // A start after the snapshot (a clock set back): how long it ran is
      // not known, neither negative nor 0.
      {{Outcome::kRunning, "", 200, {}}, R"({"state":"running","started":200.0})"},
      {{Outcome::kSucceeded, "", nan, std::numeric_limits<double>::infinity()},
       R"({"state":"succeeded"})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    const Json json = snapshotJson(withJob(row.job), {}, PhaseDescriber());
    std::vector<std::string> keys;
    for (auto item = json.begin(); item != json.end(); ++item) keys.push_back(item.key());
    // No job means the key is absent, not null. The row ends here because operator[] on a const
    // Json needs the key to exist.
    if (*row.json == '\0') {
      EXPECT_EQ(keys,
                (std::vector<std::string>{"taken_at", "active_position", "labels", "phases"}));
      continue;
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"taken_at", "active_position", "labels", "job", "phases"}));
    EXPECT_EQ(json["job"].dump(), row.json);
  }
}

// A snapshot followed renders as the same one tracked, whole or a piece at
// a time, each piece one phase's object after the head: the hostile sample
// chain twice, for rates and times, with the host's own keys.
TEST_F(SampleJson, TrackedSnapshotRendersAsItsDescribedOne) {
  const snapshot::Describer describer = snapshot::testing::sampleDescriber();
  const Labels labels = {{"job", "\x1b[2J"}};
  const PhaseDescriber describe = [](const snapshot::PhaseSnapshot& phase, Json& object) {
    object["name"] = "at " + std::to_string(phase.position);
  };
  // Two trackers are fed the same snapshots so that each keeps its own history; a shared one would
  // be given each snapshot twice and could work out other rates.
  snapshot::PhaseTracker tracking;
  snapshot::PhaseTracker following;
  for (int second = 1; second <= 2; ++second) {
    snapshot_.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(second));
    snapshot_.phases[1].processed += 100;
    const snapshot::TrackedSnapshot followed = following.follow(snapshot_, describer);
    const std::string whole = renderJson(tracking.track(snapshot_, describer), labels, describe);
    EXPECT_EQ(renderJson(followed, describer, labels, describe), whole);
    std::vector<std::string> pieces;
    writeJson(followed, describer, labels, describe,
              [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    // One piece for the head, one for each phase and one for the tail: 6 for the sample's four
    // phases. Asserted because pieces[1], the first phase, is read below; it must parse by itself,
    // with no comma or bracket of its neighbours.
    ASSERT_EQ(pieces.size(), snapshot_.phases.size() + 2);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(Json::parse(pieces[1]), Json::parse(whole)["phases"][0]);
  }
}

// The reason is any bytes: on the wire it is ASCII JSON like every other
// text, repaired, with its bytes exactly beside it when not UTF-8.
TEST_F(SampleJson, RendersAHostileReasonEscaped) {
  const std::string reason = "say \"no\" \\ \x01\x1b[2J\n\xe2\x80\xa8 \xff</script>";
  snapshot_.job = {snapshot::Outcome::kFailed, reason, 100, 101};
  const snapshot::DescribedSnapshot snapshot = described(snapshot_);
  const std::string line = renderJson(snapshot, {}, PhaseDescriber());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << static_cast<int>(byte);
  }
  EXPECT_NE(line.find(R"("reason":"say \"no\" \\ \u0001\u001b[2J\n\u2028 \ufffd</script>")"),
            std::string::npos)
      << line;
  const Json parsed = Json::parse(line);
  EXPECT_EQ(parsed, snapshotJson(snapshot, {}, PhaseDescriber()));
  // U+FFFD does not tell which byte was there, so the exact reason can be had only from
  // reason_base64.
  EXPECT_EQ(parsed["job"]["reason_base64"], snapshot::base64(reason));
  EXPECT_EQ(parsed["phases"].size(), 4u);
}

}  // namespace
}  // namespace watch
}  // namespace vorpa
