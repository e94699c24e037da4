// A data set of pseudo-random files in a new temporary directory, removed
// with the object that made it.

#ifndef VORPA_DEMO_DATA_SET_H_
#define VORPA_DEMO_DATA_SET_H_

#include <filesystem>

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
  ~GeneratedDataSet();
  GeneratedDataSet(const GeneratedDataSet&) = delete;
  GeneratedDataSet& operator=(const GeneratedDataSet&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Where the files are; the manifest goes in root() beside it.
  std::filesystem::path data() const { return root_ / "data"; }
  bool complete() const { return complete_; }

 private:
  std::filesystem::path root_;
  bool complete_ = false;
};

}  // namespace demo

#endif  // VORPA_DEMO_DATA_SET_H_
