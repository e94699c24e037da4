// SPDX-License-Identifier: MIT
// KF5 CoreAddons' KJob: the job's own setProcessedAmount() on the working
// side and processedAmount() on the reporting side, with no receiver and
// with two connected.

#include <kcoreaddons_version.h>
#include <KJob>
#include <QObject>
#include <QtGlobal>

#include "peer_loop.h"
#include "qt_application.h"

namespace peers {
namespace {

// KJob leaves the amounts to its subclasses; this one only opens them up.
// Its progress unit is files, so percentChanged follows the file count.
class FilesJob : public KJob {
 public:
  FilesJob() {
    setProgressUnit(KJob::Files);
    setTotalAmount(KJob::Files, kLap);
  }
  void start() override {}
  using KJob::setProcessedAmount;
};

class JobPeer {
 public:
  void update(int value) { job_.setProcessedAmount(KJob::Files, static_cast<qulonglong>(value)); }
  void wrap() {}
  qulonglong read() const { return job_.processedAmount(KJob::Files); }
  bool shows(int value) const { return read() == static_cast<qulonglong>(value); }
  void addCounters(benchmark::State& /*state*/) const {}

 protected:
  FilesJob& job() { return job_; }

 private:
  Application application_;  // before the job, which needs it
  FilesJob job_;
};

// Two receivers, as a job tracker and a status line would be: one on the
// processed amount, one on the percentage.  Both are direct connections.
class ConnectedJobPeer : public JobPeer {
 public:
  ConnectedJobPeer() {
    QObject::connect(
        &job(), &KJob::processedAmountChanged,
        [this](KJob* /*job*/, KJob::Unit /*unit*/, qulonglong /*amount*/) { ++amountSignals_; });
    QObject::connect(&job(), &KJob::percentChanged,
                     [this](KJob* /*job*/, unsigned long /*percent*/) { ++percentSignals_; });
  }
  void addCounters(benchmark::State& state) const {
    perUpdate(state, "processedAmountChanged", amountSignals_);
    perUpdate(state, "percentChanged", percentSignals_);
  }

 private:
  double amountSignals_ = 0;
  double percentSignals_ = 0;
};

void registerCases(benchmark::IterationCount iterations) {
  benchmark::AddCustomContext("KF5 CoreAddons", KCOREADDONS_VERSION_STRING);
  benchmark::AddCustomContext("Qt under KF5", qVersion());
  registerPeer<JobPeer>("KJob", iterations);
  registerPeer<ConnectedJobPeer>("KJob_connected", iterations);
}

[[maybe_unused]] const bool kRegistered = addRegistration(&registerCases);

}  // namespace
}  // namespace peers
