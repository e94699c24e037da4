// SPDX-License-Identifier: MIT
// What a test reads back of the files a replacement wrote or left.

#ifndef VORPA_DEMO_TESTS_WRITTEN_FILES_H_
#define VORPA_DEMO_TESTS_WRITTEN_FILES_H_

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace demo {

// The file's bytes; "" for a file that cannot be read.
inline std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Entries of directory besides `except`: a temporary file left behind shows.
inline int otherEntries(const std::filesystem::path& directory, const std::string& except) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename() != except) ++count;
  }
  return count;
}

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_WRITTEN_FILES_H_
