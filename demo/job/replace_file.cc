// SPDX-License-Identifier: MIT
#include "job/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace demo {
namespace fs = std::filesystem;

namespace {

std::string errorText(int error) { return std::strerror(error); }

// The directory that holds target, "." for a bare name.
fs::path directoryOf(const fs::path& target) {
  const fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A temporary file in target's directory, open for writing; closes and
// removes it unless kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& target) {
    std::string pattern =
        (directoryOf(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    path_ = name.data();
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor; false (and errno) if the close reported an
  // error, which on some file systems is the first word of a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void keep() { kept_ = true; }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  bool kept_ = false;
};

bool writeAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Gathers the pieces of a content into one buffer and writes it to fd as
// it fills, so that many small pieces cost few writes and a long content
// no more memory than the buffer.  After the first failed write it drops
// everything and keeps that write's errno.
class BufferedWrites {
 public:
  explicit BufferedWrites(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

  bool add(std::string_view piece) {
    if (error_ != 0) return false;
    if (buffer_.size() + piece.size() > kBufferBytes) {
      if (!flush()) return false;
      // A piece that would fill the buffer alone is written as it is.
      if (piece.size() >= kBufferBytes) return writeOut(piece);
    }
    buffer_.append(piece);
    return true;
  }

  // Writes out what the buffer holds; false if this or an earlier write
  // failed.
  bool flush() {
    if (error_ != 0) return false;
    const bool written = writeOut(buffer_);
    buffer_.clear();
    return written;
  }

  // errno of the first failed write, or 0.
  int error() const { return error_; }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  bool writeOut(std::string_view text) {
    if (writeAllTo(fd_, text)) return true;
    error_ = errno;
    return false;
  }

  int fd_;
  int error_ = 0;
  std::string buffer_;
};

mode_t fileModeFromUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A directory that cannot be synced (some file systems refuse) still got
// the rename; only a failure of the sync itself is an error.
bool syncDirectory(const fs::path& directory, int& error) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  error = errno;
  ::close(fd);
  return synced;
}

std::string targetProblem(const fs::path& target) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return "is a directory";
  return {};
}

}  // namespace

Replacement replaceFile(const fs::path& target, std::string_view text) {
  return replaceFileWith(target, [text](const ContentWriter& write) { return write(text); });
}

Replacement replaceFileWith(const fs::path& target, const ContentProducer& produce) {
  Replacement result;
  result.error = targetProblem(target);
  if (!result.error.empty()) return result;
  TemporaryFile temporary(target);
  if (temporary.fd() < 0) {
    result.error = errorText(temporary.error());
    return result;
  }
  if (::fchmod(temporary.fd(), fileModeFromUmask()) != 0) {
    result.error = errorText(errno);
    return result;
  }
  BufferedWrites writes(temporary.fd());
  const bool produced = produce([&writes](std::string_view piece) { return writes.add(piece); });
  if (!produced && writes.error() == 0) {
    result.stopped = true;
    result.error = "stopped";
    return result;
  }
  if (!writes.flush()) {
    result.error = errorText(writes.error());
    return result;
  }
  if (::fsync(temporary.fd()) != 0 || !temporary.close() ||
      ::rename(temporary.path().c_str(), target.c_str()) != 0) {
    result.error = errorText(errno);
    return result;
  }
  temporary.keep();
  result.replaced = true;
  int error = 0;
  if (!syncDirectory(directoryOf(target), error)) {
    result.error = "its directory could not be synced: " + errorText(error);
  }
  return result;
}

std::string checkReplaceable(const fs::path& target) {
  if (std::string problem = targetProblem(target); !problem.empty()) return problem;
  const TemporaryFile probe(target);
  return probe.fd() < 0 ? errorText(probe.error()) : std::string();
}

}  // namespace demo
