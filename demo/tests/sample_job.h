// SPDX-License-Identifier: MIT
// Jobs of the demo's phases for the report tests: a vorpa::Job on a
// registry of its own, timed by a clock the test sets and read through
// the demo's feed; and the sample job, in the middle of its hash phase.

#ifndef VORPA_DEMO_TESTS_SAMPLE_JOB_H_
#define VORPA_DEMO_TESTS_SAMPLE_JOB_H_

#include <chrono>
#include <cstdint>

#include "job/demo_phases.h"
#include "report/demo_feed.h"
#include "vorpa.h"
#include "vorpa/job.h"
#include "vorpa/snapshot/described.h"

namespace demo {

class TestJob {
 public:
  static constexpr double kEpoch = 1.8e9;  // Unix seconds, in 2027

  TestJob() : job_(options()), feed_(demoFeed(job_.feed())) {}
  TestJob(const TestJob&) = delete;
  TestJob& operator=(const TestJob&) = delete;

  vorpa::Job& job() { return job_; }
  const vorpa::snapshot::Feed& feed() const { return feed_; }
  // The job's clock reads kEpoch + seconds from now on.
  void at(double seconds) { seconds_ = seconds; }
  // A snapshot of the demo's feed, described by its describer, as the
  // summary reads it.
  vorpa::snapshot::DescribedSnapshot described() const {
    return vorpa::snapshot::describeSnapshot(feed_.source(), feed_.describer);
  }

 private:
  vorpa::JobOptions options() {
    vorpa::JobOptions made;
    made.registry = &registry_;
    made.clock = [this] {
      return std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::duration<double>(kEpoch + seconds_)));
    };
    return made;
  }

  Vp_ProgressCallbacks registry_;
  double seconds_ = 0;
  vorpa::Job job_;
  vorpa::snapshot::Feed feed_;
};

inline vorpa::Unit filesUnit() { return vorpa::Unit::items(kFilesUnit); }

constexpr std::uint64_t kMib = std::uint64_t{1} << 20;

// The job as the views read it a second in: scan finished after half a
// second, hash running since, with one nested hash-file running since
// 0.75 s; verify and manifest pending.  The texts are hostile names.  In
// chain order: scan 0, hash 1, verify 2, manifest 3, hash-file 4.
class SampleJob : public TestJob {
 public:
  static constexpr const char* kScanText =
      "evil\x1b[2J\xc2\x9b"
      "31m.bin";
  static constexpr const char* kHashText =
      "set-1/\x1b]0;TITLE\a\nlarge-06\xff\xfe with a long tail of a name.bin";

  SampleJob() {
    scan_ = job().planned(kScanPhase, filesUnit());
    hash_ = job().planned(kHashPhase, vorpa::Unit::bytes());
    verify_ = job().planned(kVerifyPhase, vorpa::Unit::bytes());
    manifest_ = job().planned(kManifestPhase, filesUnit());
    scan_.start();
    scan_.setTotal(20);
    scan_.set(20);
    showFigures(scan_, 20, 0, kFoundBytesField, 4 * kMib);
    scan_.setText(kScanText);
    at(0.5);
    scan_.finish();
    hash_.setTotal(4 * kMib);
    hash_.start();
    hash_.set(kMib);
    showFigures(hash_, 7, 1, kReadBytesField, kMib);
    hash_.setText(kHashText);
    at(0.75);
    hashFile_ = hash_.child(kHashFilePhase, vorpa::Unit::bytes(), 2 * kMib);
    hashFile_.set(kMib / 2);
    showFigures(hashFile_, 0, 0, kReadBytesField, kMib / 2);
    hashFile_.setText(kHashText);
    at(1.0);
  }

 private:
  vorpa::Phase scan_;
  vorpa::Phase hash_;
  vorpa::Phase verify_;
  vorpa::Phase manifest_;
  vorpa::Phase hashFile_;
};

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_SAMPLE_JOB_H_
