// SPDX-License-Identifier: MIT
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/options.h"
#include "job/abort_flag.h"

namespace demo {
namespace {

constexpr int kSignalStatus = 128;

// 0 when out got everything and closed; else the errno of the failure, or
// -1 when a write failed earlier and its errno is gone.
int closeStream(std::FILE* out) {
  const bool failedBefore = std::ferror(out) != 0;
  errno = 0;
  if (std::fclose(out) != 0) return errno != 0 ? errno : -1;
  return failedBefore ? -1 : 0;
}

}  // namespace

int openClosedStandardDescriptors() {
  int opened = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is fd: the ones below are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return -1;
    if (null != fd) {
      const int moved = dup2(null, fd);
      const int error = errno;
      close(null);
      if (moved < 0) {
        errno = error;
        return -1;
      }
    }
    opened |= 1 << fd;
  }
  return opened;
}

int exitStatusAfterClosing(std::FILE* out, int status, std::FILE* errors) {
  const int error = closeStream(out);
  const bool signalled = status > kSignalStatus;
  if (error == EPIPE || brokenPipe()) return signalled ? status : kSignalStatus + SIGPIPE;
  if (error == 0) return status;
  if (error > 0) {
    std::fprintf(errors, "vorpa-demo: write error: %s\n", std::strerror(error));
  } else {
    std::fprintf(errors, "vorpa-demo: write error\n");
  }
  return signalled ? status : std::max(status, kExitFailure);
}

}  // namespace demo
