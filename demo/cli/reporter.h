// SPDX-License-Identifier: MIT
// The reporting side: a thread that reads the registry every 100 ms and
// hands what it read to a view.

#ifndef VORPA_DEMO_REPORTER_H_
#define VORPA_DEMO_REPORTER_H_

#include <condition_variable>
#include <mutex>
#include <thread>

#include "job/serial_progress.h"
#include "view/progress_view.h"

namespace demo {

class Reporter {
 public:
  Reporter(SerialProgress& progress, ProgressView& view);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Starts the thread.  Throws ThreadStartError when the system refuses
  // it; nothing runs then, and stop() must not be called.
  void start();
  // Ends the thread, then shows the view the job read once more.
  // REQUIRES: start() returned.
  void stop();

 private:
  void loop();

  SerialProgress& progress_;
  ProgressView& view_;
  // Only wakes the thread early at stop(); the registry is reached through
  // progress_'s mutex, not this one.
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace demo

#endif  // VORPA_DEMO_REPORTER_H_
