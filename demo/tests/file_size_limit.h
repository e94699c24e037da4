// SPDX-License-Identifier: MIT
// A file size limit for a test, as a full disk would set one: writes past
// it fail with EFBIG ("File too large").

#ifndef VORPA_DEMO_TESTS_FILE_SIZE_LIMIT_H_
#define VORPA_DEMO_TESTS_FILE_SIZE_LIMIT_H_

#include <sys/resource.h>

#include <csignal>

namespace demo {

// Holds the process's file size limit for its lifetime, so that writes
// past it fail with EFBIG as on a full disk, SIGXFSZ ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_FILE_SIZE_LIMIT_H_
