// SPDX-License-Identifier: MIT
#include "job/scratch_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace demo {
namespace fs = std::filesystem;

namespace {

// Makes a uniquely named directory on construction and deletes its whole tree on destruction, so
// files put there live no longer than the object.
fs::path makeDirectory() {
  std::string pattern = (fs::temp_directory_path() / "vorpa-demo-XXXXXX").string();
  // mkdtemp() writes the final name over the X's in pattern itself.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory");
  }
  return pattern;
}

}  // namespace

ScratchDirectory::ScratchDirectory() : path_(makeDirectory()) {}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace demo
