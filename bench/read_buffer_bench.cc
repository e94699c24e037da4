// SPDX-License-Identifier: MIT
// The demo's FileHasher over a page-cached file, one case per read buffer
// size: what the buffer the demo reads with (kReadBufferBytes) is chosen by.
// The file is made once, before the cases run, in $TMPDIR, flushed so that
// no writeback runs beside them, and removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "job/sha256_file.h"

namespace {

constexpr std::size_t kFileBytes = std::size_t{64} << 20;

// A file of kFileBytes in a directory of its own, both removed with the
// object.  ok() is false when either could not be made.
class CachedFile {
 public:
  CachedFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorpa-read-buffer-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    directory_ = pattern;
    directoryFd_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::openat(directoryFd_, kName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<unsigned char> block(std::size_t{1} << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131);
    bool written = true;
    for (std::size_t done = 0; written && done < kFileBytes; done += block.size()) {
      written = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    ok_ = written && ::fsync(fd) == 0;
    ::close(fd);
  }
  ~CachedFile() {
    if (directoryFd_ >= 0) ::close(directoryFd_);
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;

  bool ok() const { return ok_; }
  int directoryFd() const { return directoryFd_; }
  static constexpr const char* kName = "data";

 private:
  std::filesystem::path directory_;
  int directoryFd_ = -1;
  bool ok_ = false;
};

void hashWithBuffer(benchmark::State& state, const CachedFile& file) {
  demo::FileHasher hasher(static_cast<std::size_t>(state.range(0)) << 10);
  const auto goOn = [](std::uintmax_t) { return true; };
  for (auto _ : state) {
    const demo::FileDigest digest = hasher.hash(file.directoryFd(), CachedFile::kName, goOn);
    if (digest.outcome != demo::HashOutcome::kDone || digest.bytes != kFileBytes) {
      state.SkipWithError("the file did not hash whole");
      break;
    }
    benchmark::DoNotOptimize(digest.sha256.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const CachedFile file;
  if (!file.ok()) {
    std::perror("vorpa-read-buffer-bench: cannot make its file in $TMPDIR");
    return 1;
  }
  benchmark::RegisterBenchmark("FileHasher",
                               [&file](benchmark::State& state) { hashWithBuffer(state, file); })
      ->ArgName("KiB")
      ->RangeMultiplier(2)
      ->Range(32, 1024)
      ->Threads(1)
      ->Threads(4)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
