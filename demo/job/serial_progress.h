// SPDX-License-Identifier: MIT
// The one way into the library for both threads of the demo.  vorpa takes no
// locks and asks its host to make every call from one thread at a time, so
// every call goes through locked(), which holds one mutex for the call.

#ifndef VORPA_DEMO_SERIAL_PROGRESS_H_
#define VORPA_DEMO_SERIAL_PROGRESS_H_

#include <mutex>
#include <utility>

#include "vorpa.h"

namespace demo {

class SerialProgress {
 public:
  explicit SerialProgress(Vp_ProgressCallbacks& registry) : registry_(registry) {}
  SerialProgress(const SerialProgress&) = delete;
  SerialProgress& operator=(const SerialProgress&) = delete;

  // Runs work(registry) with the mutex held and returns what it returns.
  // work may call into the registry and into any phase of its chain.
  template <class Work>
  decltype(auto) locked(Work&& work) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::forward<Work>(work)(registry_);
  }

 private:
  std::mutex mutex_;
  Vp_ProgressCallbacks& registry_;
};

}  // namespace demo

#endif  // VORPA_DEMO_SERIAL_PROGRESS_H_
