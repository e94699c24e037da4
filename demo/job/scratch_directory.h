// SPDX-License-Identifier: MIT
// A new, empty directory of the demo's own under TMPDIR, for files that
// nobody asked to keep.

#ifndef VORPA_DEMO_SCRATCH_DIRECTORY_H_
#define VORPA_DEMO_SCRATCH_DIRECTORY_H_

#include <filesystem>

namespace demo {

class ScratchDirectory {
 public:
  // Makes the directory (mkdtemp, mode 0700); throws std::system_error
  // when it cannot.
  ScratchDirectory();
  // Removes the directory and everything in it, ignoring errors.
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace demo

#endif  // VORPA_DEMO_SCRATCH_DIRECTORY_H_
