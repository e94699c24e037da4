// SPDX-License-Identifier: MIT
#include "small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorpa {
namespace watch {
namespace {

std::string systemReason() { return std::error_code(errno, std::system_category()).message(); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string readSmallFile(const std::string& path, std::string& contents) {
  // O_NONBLOCK: opening a FIFO with no writer, or some devices, would
  // otherwise wait.  O_NOCTTY: a terminal named here must not become ours.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return systemReason();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return systemReason();
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  contents.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemReason();
    if (got == 0) return {};
    if (contents.size() + static_cast<std::size_t>(got) > kMaxConfigFileBytes) {
      return "larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace watch
}  // namespace vorpa
