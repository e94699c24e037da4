// SPDX-License-Identifier: MIT
#include "job/thread_start.h"

#include <string>
#include <utility>

namespace demo {

// Turns the std::system_error of a std::thread that could not start into a ThreadStartError, so
// that callers can catch this failure by its type.
ThreadStartError::ThreadStartError(const std::system_error& cause)
    : std::runtime_error("cannot start a thread: " + cause.code().message()) {}

std::thread startThread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& error) {
    throw ThreadStartError(error);
  }
}

}  // namespace demo
