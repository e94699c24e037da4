// SPDX-License-Identifier: MIT
#include "job/data_set.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace demo {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMebibyte = 1 << 20;
constexpr std::size_t kWriteBlock = 1 << 20;
constexpr int kSmallDirectories = 8;
constexpr int kDeepLevels = 8;

// Directories of the small files; the last is nested deep, so that the
// current-file text of a phase can exceed what the library stores.
std::vector<fs::path> smallFileDirectories(const fs::path& data) {
  std::vector<fs::path> directories;
  directories.reserve(kSmallDirectories);
  for (int i = 0; i < kSmallDirectories - 1; ++i) {
    directories.push_back(data / ("set-" + std::to_string(i)));
  }
  fs::path deep = data;
  for (int level = 0; level < kDeepLevels; ++level) {
    deep /= "a-directory-with-a-rather-long-name-" + std::to_string(level);
  }
  directories.push_back(deep);
  for (const fs::path& directory : directories) fs::create_directories(directory);
  return directories;
}

// Writes bytes of random data to path, stopping between two blocks once
// stopRequested() turns true, so that Ctrl-C ends even a file of GiBs.
void writeRandomFile(const fs::path& path, std::uintmax_t bytes, std::mt19937_64& random,
                     bool (*stopRequested)()) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kWriteBlock / sizeof(std::uint64_t));
  while (bytes > 0 && !stopRequested()) {
    for (std::uint64_t& word : block) word = random();
    const std::uintmax_t size = std::min<std::uintmax_t>(bytes, kWriteBlock);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
    bytes -= size;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

GeneratedDataSet::GeneratedDataSet(const DataSetShape& shape, bool (*stopRequested)()) {
  const std::uintmax_t allBytes =
      kMebibyte * static_cast<std::uintmax_t>(std::max(shape.mebibytes, 1));
  const int files = std::max(shape.files, 3);
  const int largeFiles = std::max(2, files / 25);
  const int smallFiles = files - largeFiles;
  const std::uintmax_t largeBytes = allBytes * 3 / 4 / static_cast<std::uintmax_t>(largeFiles);
  const std::uintmax_t smallMean = (allBytes / 4) / static_cast<std::uintmax_t>(smallFiles);

  std::mt19937_64 random(20261218);  // the same data set on every run
  std::uniform_int_distribution<std::uintmax_t> smallSize(1, 2 * smallMean);
  const std::vector<fs::path> directories = smallFileDirectories(data());

  char name[32];
  for (int i = 0; i < largeFiles && !stopRequested(); ++i) {
    std::snprintf(name, sizeof name, "large-%02d.bin", i);
    writeRandomFile(data() / name, largeBytes, random, stopRequested);
  }
  for (int i = 0; i < smallFiles && !stopRequested(); ++i) {
    std::snprintf(name, sizeof name, "small-%04d.bin", i);
    const std::uintmax_t size = smallSize(random);
    writeRandomFile(directories[static_cast<std::size_t>(i % kSmallDirectories)] / name, size,
                    random, stopRequested);
  }
  complete_ = !stopRequested();
}

}  // namespace demo
