// SPDX-License-Identifier: MIT
#include "job/sha256_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace demo {
namespace {

struct FreeDigestContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeDigestMethod {
  void operator()(EVP_MD* method) const { EVP_MD_free(method); }
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::int64_t nanoseconds(const std::timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileDigest failed(std::string reason) {
  FileDigest digest;
  digest.reason = std::move(reason);
  return digest;
}

}  // namespace

const char* const kChangedAsRead = "file changed as we read it";

std::string toHex(const Sha256& sha256) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sha256.size());
  for (const unsigned char byte : sha256) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xf]);
  }
  return hex;
}

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.bytes == b.bytes &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}
bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }

FileStamp stampFrom(const struct stat& status) {
  FileStamp stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.bytes = static_cast<std::uintmax_t>(status.st_size);
  stamp.modifiedNs = nanoseconds(status.st_mtim);
  stamp.changedNs = nanoseconds(status.st_ctim);
  return stamp;
}

const char* fileTypeName(unsigned int mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

bool stampOf(int directoryFd, const char* name, FileStamp& stamp, std::string& reason) {
  struct stat status {};
  if (::fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = std::string("became ") + fileTypeName(status.st_mode);
    return false;
  }
  stamp = stampFrom(status);
  return true;
}

namespace {

// The kernel copies a read's bytes into the buffer; into one that starts
// off a page (as malloc places a large block: 16 bytes in) that copy ran
// at a third of the speed on this project's Zen 3 machine, and the whole
// first pass over /usr/include took 1.4 times as long.
constexpr std::size_t kBufferAlignment = 4096;

struct FreeBuffer {
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};

std::unique_ptr<unsigned char, FreeBuffer> pageAlignedBuffer(std::size_t bytes) {
  const std::size_t rounded = (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, rounded));
  if (buffer == nullptr) throw std::bad_alloc();
  return std::unique_ptr<unsigned char, FreeBuffer>(buffer);
}

}  // namespace

struct FileHasher::Resources {
  explicit Resources(std::size_t bytes) : buffer(pageAlignedBuffer(bytes)), bufferBytes(bytes) {}

  std::unique_ptr<EVP_MD, FreeDigestMethod> method{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
  std::unique_ptr<EVP_MD_CTX, FreeDigestContext> context{EVP_MD_CTX_new()};
  // Never cleared: every byte hashed was read into it first.
  std::unique_ptr<unsigned char, FreeBuffer> buffer;
  std::size_t bufferBytes;
};

namespace {

// Opens name in directoryFd for hashing and puts its stamp at open into
// digest.stamp: known, if given, else the open file's.  Caller should
// close the result.  On error, -1 is returned and digest holds the failure.
int openRegular(int directoryFd, const char* name, const FileStamp* known, FileDigest& digest) {
  // O_NONBLOCK: opening a FIFO would wait for a writer, a device might wait
  // for its hardware.  The type is checked on the open file, which no
  // rename can swap any more.
  const int fd =
      ::openat(directoryFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  // A name without '/' fails O_NOFOLLOW only when it is a link.
  if (fd < 0) {
    digest =
        failed(errno == ELOOP ? "became a symbolic link after the scan" : std::strerror(errno));
    return -1;
  }
  if (known != nullptr) {
    digest.stamp = *known;
    return fd;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    digest = failed(std::strerror(errno));
  } else if (!S_ISREG(status.st_mode)) {
    digest = failed(std::string("became ") + fileTypeName(status.st_mode) + " after the scan");
  } else {
    digest.stamp = stampFrom(status);
    return fd;
  }
  ::close(fd);
  return -1;
}

enum class ReadEnd { kWhole, kChanged, kStopped, kReadFailed, kHashFailed };

// Reads fd up to digest.stamp's size and one byte more into the digest
// context, counting digest.bytes: a file that grows faster than it is read
// still ends, as changed.  The byte more is asked for with the last chunk,
// so that a file that holds still ends on a short read rather than on a
// read of its own: most files fit one chunk, and take one read.  Calls
// afterChunk after every chunk, and after a read a signal interrupted.  On
// kReadFailed, error is the read's errno.
ReadEnd readWhole(int fd, unsigned char* buffer, std::size_t bufferBytes, EVP_MD_CTX* context,
                  FileDigest& digest, const std::function<bool(std::uintmax_t)>& afterChunk,
                  int& error) {
  for (;;) {
    const std::uintmax_t left = digest.stamp.bytes - digest.bytes;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uintmax_t>(left, bufferBytes - 1) + 1);
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno != EINTR) {
        error = errno;
        return ReadEnd::kReadFailed;
      }
    } else if (got == 0) {
      return left == 0 ? ReadEnd::kWhole : ReadEnd::kChanged;  // else truncated
    } else if (static_cast<std::uintmax_t>(got) > left) {
      return ReadEnd::kChanged;  // it grew
    } else if (EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(got)) != 1) {
      return ReadEnd::kHashFailed;
    } else {
      digest.bytes += static_cast<std::uintmax_t>(got);
    }
    if (!afterChunk(digest.bytes)) return ReadEnd::kStopped;
    // Short of the byte more: the end of the file, right at its size.
    if (got > 0 && static_cast<std::uintmax_t>(got) == left && want > left) return ReadEnd::kWhole;
  }
}

}  // namespace

FileHasher::FileHasher(std::size_t bufferBytes) {
  if (bufferBytes == 0) throw std::invalid_argument("a read buffer of 0 bytes");
  resources_ = std::make_unique<Resources>(bufferBytes);
  if (!resources_->method || !resources_->context) {
    throw std::runtime_error("OpenSSL has no SHA-256");
  }
}

FileHasher::~FileHasher() = default;

FileDigest FileHasher::hash(int directoryFd, const char* name,
                            const std::function<bool(std::uintmax_t bytesSoFar)>& afterChunk,
                            const FileStamp* known) {
  FileDigest digest;
  const FileDescriptor file(openRegular(directoryFd, name, known, digest));
  if (file.get() < 0) return digest;
  // What was read stays counted; the content is no state of the file's.
  const auto changed = [&] {
    digest.outcome = HashOutcome::kChanged;
    digest.reason = kChangedAsRead;
    digest.stamp = FileStamp();
    return digest;
  };
  // A read on a known stamp that goes wrong is told apart by one without.
  const auto failedOrChanged = [&](std::string reason) {
    return known == nullptr ? failed(std::move(reason)) : changed();
  };
  EVP_MD_CTX* context = resources_->context.get();
  if (EVP_DigestInit_ex(context, resources_->method.get(), nullptr) != 1) {
    return failed("SHA-256 failed to start");
  }
  int error = 0;
  switch (readWhole(file.get(), resources_->buffer.get(), resources_->bufferBytes, context, digest,
                    afterChunk, error)) {
    case ReadEnd::kStopped:
      digest.outcome = HashOutcome::kStopped;
      return digest;
    case ReadEnd::kReadFailed:
      return failedOrChanged(std::strerror(error));
    case ReadEnd::kHashFailed:
      return failed("SHA-256 failed");
    case ReadEnd::kChanged:
      return changed();
    case ReadEnd::kWhole:
      break;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failedOrChanged(std::strerror(errno));
  if (stampFrom(status) != digest.stamp) return changed();
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context, value, &size) != 1 || size != digest.sha256.size()) {
    return failed("SHA-256 failed to end");
  }
  std::copy(value, value + size, digest.sha256.begin());
  digest.outcome = HashOutcome::kDone;
  return digest;
}

}  // namespace demo
