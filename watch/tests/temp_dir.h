// SPDX-License-Identifier: MIT
// A temporary directory for a test, removed with the object.

#ifndef VORPA_WATCH_TESTS_TEMP_DIR_H_
#define VORPA_WATCH_TESTS_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vorpa {
namespace watch {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorpa-watch-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when no directory could be made.
  const std::string& path() const { return path_; }

  // The path of name in the directory.
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  // Writes contents to name in the directory; returns its path.
  std::string write(const std::string& name, const std::string& contents) const {
    std::ofstream(at(name), std::ios::binary) << contents;
    return at(name);
  }

 private:
  std::string path_;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_TESTS_TEMP_DIR_H_
