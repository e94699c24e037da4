// SPDX-License-Identifier: MIT
// hash-limit: the fastest this machine can do vorpa-demo's hash phase, and so
// the limit that phase is measured against.  N threads claim the files of a
// list one at a time, as the demo's workers do, and each opens its file,
// reads it through one buffer, hashes it with OpenSSL's EVP SHA-256 and
// closes it: no stamps, no progress, no phases, no lock.
//
//   find DIR -type f -print0 | hash-limit [--threads N] [--buffer BYTES] [--print]
//
// The list (NUL-separated paths) is read whole from stdin before the clock
// starts; the clock runs from the first open to the last close.  On stderr
// it prints "files=F bytes=B threads=N seconds=S"; with --print, stdout
// gets one "DIGEST  PATH" line per file in the list's order, as sha256sum
// prints them (a name holding a newline or a backslash is printed raw,
// where sha256sum escapes it).  A file that cannot be read is named on
// stderr, counted out of files and bytes, and makes the exit status 1.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The demo's read size (kReadBufferBytes in demo/job/sha256_file.h).
constexpr std::size_t kDemoBufferBytes = std::size_t{128} << 10;

struct Options {
  int threads = 1;
  std::size_t bufferBytes = kDemoBufferBytes;
  bool print = false;
};

// What became of one file of the list.
struct FileResult {
  std::array<unsigned char, 32> digest{};
  unsigned long long bytes = 0;
  int error = 0;  // errno of the open or read that failed; 0 once hashed
};

struct FreeContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeMethod {
  void operator()(EVP_MD* method) const { EVP_MD_free(method); }
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "hash-limit: %s\nusage: hash-limit [--threads N] [--buffer BYTES] [--print] "
               "< NUL-separated paths\n",
               why);
  std::exit(2);
}

// The positive number that follows option at argv[i], which is stepped past.
long long positiveArgument(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage("an option lacks its number");
  char* end = nullptr;
  const long long value = std::strtoll(argv[++i], &end, 10);
  if (*end != '\0' || value <= 0) usage("a number must be positive");
  return value;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--threads") {
      options.threads = static_cast<int>(positiveArgument(argc, argv, i));
    } else if (option == "--buffer") {
      options.bufferBytes = static_cast<std::size_t>(positiveArgument(argc, argv, i));
    } else if (option == "--print") {
      options.print = true;
    } else {
      usage("unknown option");
    }
  }
  return options;
}

std::vector<std::string> readList(std::istream& in) {
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// The read buffer, on a page of its own as the demo's is: the kernel's copy
// into a buffer that starts off a page is slower, and the limit is to be
// the fastest this machine does.
class PageAlignedBuffer {
 public:
  explicit PageAlignedBuffer(std::size_t bytes)
      : size_(bytes),
        data_(static_cast<unsigned char*>(
            std::aligned_alloc(kPage, (bytes + kPage - 1) / kPage * kPage))) {
    if (data_ == nullptr) {
      std::fputs("hash-limit: no memory for the read buffer\n", stderr);
      std::exit(1);
    }
  }
  ~PageAlignedBuffer() { std::free(data_); }
  PageAlignedBuffer(const PageAlignedBuffer&) = delete;
  PageAlignedBuffer& operator=(const PageAlignedBuffer&) = delete;
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kPage = 4096;
  std::size_t size_;
  unsigned char* data_;
};

// Opens, reads and hashes path into result; on failure, result.error says
// why.
void hashFile(const std::string& path, EVP_MD_CTX* context, const EVP_MD* sha256,
              PageAlignedBuffer& buffer, FileResult& result) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return;
  }
  EVP_DigestInit_ex(context, sha256, nullptr);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result.error = errno;
    if (got <= 0) break;
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got));
    result.bytes += static_cast<unsigned long long>(got);
  }
  ::close(fd);
  unsigned int size = 0;
  EVP_DigestFinal_ex(context, result.digest.data(), &size);
}

// One thread's share: files claimed from next until the list is done.  The
// method is fetched once, as the demo's hasher does: OpenSSL would look
// EVP_sha256() up again at every file's start.
void work(const std::vector<std::string>& paths, std::vector<FileResult>& results,
          std::atomic<std::size_t>& next, std::size_t bufferBytes) {
  const std::unique_ptr<EVP_MD, FreeMethod> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  const std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  if (!sha256 || !context) {
    std::fputs("hash-limit: OpenSSL has no SHA-256\n", stderr);
    std::exit(1);
  }
  PageAlignedBuffer buffer(bufferBytes);
  for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < paths.size();
       i = next.fetch_add(1, std::memory_order_relaxed)) {
    hashFile(paths[i], context.get(), sha256.get(), buffer, results[i]);
  }
}

void printDigest(const FileResult& result, const std::string& path) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line;
  for (const unsigned char byte : result.digest) {
    line.push_back(kDigits[byte >> 4]);
    line.push_back(kDigits[byte & 0xf]);
  }
  line += "  " + path + '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> paths = readList(std::cin);
  std::vector<FileResult> results(paths.size());
  std::atomic<std::size_t> next{0};

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(options.threads));
  for (int t = 0; t < options.threads; ++t) {
    threads.emplace_back(work, std::cref(paths), std::ref(results), std::ref(next),
                         options.bufferBytes);
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  unsigned long long files = 0;
  unsigned long long bytes = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (results[i].error != 0) {
      std::fprintf(stderr, "hash-limit: %s: %s\n", paths[i].c_str(),
                   std::strerror(results[i].error));
      continue;
    }
    ++files;
    bytes += results[i].bytes;
    if (options.print) printDigest(results[i], paths[i]);
  }
  std::fprintf(stderr, "files=%llu bytes=%llu threads=%d seconds=%.6f\n", files, bytes,
               options.threads, seconds);
  return files == paths.size() ? 0 : 1;
}
