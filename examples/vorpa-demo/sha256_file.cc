/*
 * Feeds a file to OpenSSL one chunk at a time and returns the digest as hex. The result starts out
 * as kUnreadable, so each early return on a failed call reports that without setting anything;
 * kDone and the hex text are set together, after the last step has succeeded.
 */
#include "sha256_file.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace demo {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never leads to
// fclose(nullptr).
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct FreeDigestContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string toHex(const unsigned char* bytes, unsigned int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(std::size_t{2} * size);
  for (unsigned int i = 0; i < size; ++i) {
    // The high half goes first: 0x0f becomes "0f".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0xf]);
  }
  return hex;
}

}  // namespace

FileDigest sha256File(const std::filesystem::path& path,
                      const std::function<bool(std::size_t bytesSoFar)>& afterChunk) {
  FileDigest digest;
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  std::unique_ptr<EVP_MD_CTX, FreeDigestContext> context(EVP_MD_CTX_new());
  if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return digest;
  }

  std::vector<unsigned char> chunk(kChunkBytes);
  std::size_t bytesSoFar = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got > 0) {
      if (EVP_DigestUpdate(context.get(), chunk.data(), got) != 1) return digest;
      bytesSoFar += got;
      if (!afterChunk(bytesSoFar)) {
        digest.outcome = HashOutcome::kStopped;
        return digest;
      }
    }
    // A file of exactly 1 MiB needs a second read, which gets 0 bytes and makes no callback; an
    // empty file makes none at all.
    if (got < chunk.size()) break;
  }
  // fread returns a short count for an error as well as for the end; without this test a failed
  // read would yield the digest of a mere prefix.
  if (std::ferror(file.get()) != 0) return digest;

  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), value, &size) != 1) return digest;
  digest.outcome = HashOutcome::kDone;
  digest.hex = toHex(value, size);
  return digest;
}

}  // namespace demo
