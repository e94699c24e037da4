// SPDX-License-Identifier: MIT
// SHA-256 of a file through OpenSSL's EVP interface, read in chunks so that
// the caller can report progress and stop between two chunks.

#ifndef VORPA_DEMO_SHA256_FILE_H_
#define VORPA_DEMO_SHA256_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <sys/stat.h>

namespace demo {

// kChanged: the file did not hold still while it was read (its stamp moved,
// or it ended before or went on past the size it had at open), so the
// bytes read are no state the file was ever in as a whole.
enum class HashOutcome { kDone, kChanged, kFailed, kStopped };

// The reason given for a file that changed on every read.
extern const char* const kChangedAsRead;

// What identifies one state of a file's content without reading it: a
// change to the file moves its size, modification or change time.
struct FileStamp {
  std::uintmax_t device = 0;
  std::uintmax_t inode = 0;
  std::uintmax_t bytes = 0;
  // Nanoseconds since the epoch: a timespec would make every file's record
  // 16 bytes larger.
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
};
bool operator==(const FileStamp& a, const FileStamp& b);
bool operator!=(const FileStamp& a, const FileStamp& b);
// The stamp of what status describes.
FileStamp stampFrom(const struct stat& status);

// The stamp of the regular file name in the open directory directoryFd,
// not following a link; false (and the reason) if it is missing or no
// longer a regular file.
bool stampOf(int directoryFd, const char* name, FileStamp& stamp, std::string& reason);

using Sha256 = std::array<unsigned char, 32>;

// Lowercase, 64 digits.
std::string toHex(const Sha256& sha256);

struct FileDigest {
  HashOutcome outcome = HashOutcome::kFailed;
  Sha256 sha256{};           // when outcome is kDone
  std::uintmax_t bytes = 0;  // bytes read and hashed, the size at open when kDone
  // When kDone, the open file's stamp, the same right after open and after
  // the last read.
  FileStamp stamp;
  std::string reason;  // why not, when outcome is kChanged or kFailed
};

// The read buffer a FileHasher uses unless told otherwise, chosen with
// bench/read_buffer_bench.cc on a page-cached 64 MiB file (Zen 3, 512 KiB of
// L2 a core), the buffer on a page of its own: one hasher, 1.10 GB/s at
// 32 KiB, 1.16 at 64 and 128 KiB, 1.15 at 256 KiB, 1.13 at 512 KiB and
// 1 MiB; four at once, 4.56 GB/s at 128 KiB and 4.24-4.49 at the others.
// Smaller buffers lose read calls, larger ones the L2 that the copy from
// the page cache and the hashing share.
constexpr std::size_t kReadBufferBytes = std::size_t{128} << 10;

// Hashes files one after the other with one read buffer and one digest
// context, both kept from file to file: a worker thread owns one.
class FileHasher {
 public:
  // Reads files bufferBytes at a time (afterChunk is called after each
  // read) into a buffer allocated here, once.  Throws std::invalid_argument
  // when bufferBytes is 0, std::bad_alloc when the buffer cannot be had and
  // std::runtime_error when OpenSSL has no SHA-256.
  explicit FileHasher(std::size_t bufferBytes = kReadBufferBytes);
  ~FileHasher();
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // Opens name in the open directory directoryFd without blocking (a FIFO
  // or device that took a regular file's place fails, it is never waited
  // on) nor following a link, takes its stamp, and hashes the size that
  // stamp gives, asking with the last chunk for one byte more, to see
  // whether the file grew.  A
  // digest (kDone) comes only when the stamp after the last read is the one
  // at open and exactly that size was read; else the outcome is kChanged,
  // with no digest: a growing file ends too.  Calls afterChunk with the
  // bytes read so far after every chunk, and again when a read was
  // interrupted by a signal; a false answer stops the read (kStopped).
  //
  // known, if given, is the stamp the file had when it was last looked at
  // (the scan's, or for verify the hash read's), taken as the stamp at
  // open: the fstat at open, one call of five per small file, is saved.
  // The stamp after the last read vouches for everything since known was
  // taken, so the digest is as sound.  Anything else that such a read
  // meets (a stamp that moved, a read error, another type of file) is
  // kChanged: a read without known then tells what became of the file.
  FileDigest hash(int directoryFd, const char* name,
                  const std::function<bool(std::uintmax_t bytesSoFar)>& afterChunk,
                  const FileStamp* known = nullptr);

 private:
  struct Resources;
  std::unique_ptr<Resources> resources_;
};

// "a FIFO", "a socket", ... for the reason of a file that changed its type.
const char* fileTypeName(unsigned int mode);

}  // namespace demo

#endif  // VORPA_DEMO_SHA256_FILE_H_
