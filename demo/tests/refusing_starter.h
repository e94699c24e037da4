// SPDX-License-Identifier: MIT
// A thread starter that starts the first few threads and then refuses, as
// a process limit does.

#ifndef VORPA_DEMO_TESTS_REFUSING_STARTER_H_
#define VORPA_DEMO_TESTS_REFUSING_STARTER_H_

#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "job/thread_start.h"

namespace demo {

// Copies share nothing: a pool keeps the copy it was given.
class RefusingStarter {
 public:
  explicit RefusingStarter(int allowed) : allowed_(allowed) {}
  std::thread operator()(std::function<void()> body) {
    if (started_ == allowed_) {
      throw ThreadStartError(std::system_error(EAGAIN, std::generic_category()));
    }
    ++started_;
    return std::thread(std::move(body));
  }

 private:
  int allowed_;
  int started_ = 0;
};

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_REFUSING_STARTER_H_
