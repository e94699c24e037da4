// SPDX-License-Identifier: MIT
// A data set of pseudo-random files in a new temporary directory, removed
// with the object that made it.

#ifndef VORPA_DEMO_DATA_SET_H_
#define VORPA_DEMO_DATA_SET_H_

#include <filesystem>

#include "job/scratch_directory.h"

namespace demo {

struct DataSetShape {
  int files = 300;
  int mebibytes = 256;
};

class GeneratedDataSet {
 public:
  // Makes the directory and fills it: about a quarter of the bytes in many
  // small files over a few subdirectories (one of them deep enough for
  // paths over 255 characters), the rest in a few large files.  Stops early
  // when stopRequested() turns true; complete() then says so.
  GeneratedDataSet(const DataSetShape& shape, bool (*stopRequested)());

  const std::filesystem::path& root() const { return root_.path(); }
  // Where the files are; the manifest goes in root() beside it.
  std::filesystem::path data() const { return root_.path() / "data"; }
  bool complete() const { return complete_; }

 private:
  ScratchDirectory root_;  // removed with everything in it, also on a throw
  bool complete_ = false;
};

}  // namespace demo

#endif  // VORPA_DEMO_DATA_SET_H_
