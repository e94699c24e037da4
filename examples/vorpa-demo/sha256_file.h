// SHA-256 of a file through OpenSSL's EVP interface, read in chunks so that
// the caller can report progress and stop between two chunks.

#ifndef VORPA_DEMO_SHA256_FILE_H_
#define VORPA_DEMO_SHA256_FILE_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace demo {

enum class HashOutcome { kDone, kUnreadable, kStopped };

struct FileDigest {
  HashOutcome outcome = HashOutcome::kUnreadable;
  std::string hex;  // lowercase, 64 digits, when outcome is kDone
};

// Calls afterChunk with the bytes read so far after every chunk; a false
// answer stops the read (kStopped).
FileDigest sha256File(const std::filesystem::path& path,
                      const std::function<bool(std::size_t bytesSoFar)>& afterChunk);

}  // namespace demo

#endif  // VORPA_DEMO_SHA256_FILE_H_
