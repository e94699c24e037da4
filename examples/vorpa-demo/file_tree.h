// Lists the regular files of a directory tree, in a stable order.

#ifndef VORPA_DEMO_FILE_TREE_H_
#define VORPA_DEMO_FILE_TREE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace demo {

struct FileEntry {
  std::filesystem::path path;
  std::string relative;  // to the root, with '/' separators
  std::uintmax_t bytes = 0;
};

// Calls onFile for each regular file under root (symbolic links are not
// followed), sorted by relative path within each directory, and onError for
// each entry that cannot be read.  Stops early, returning false, as soon as
// a callback returns false.
bool walkFileTree(const std::filesystem::path& root,
                  const std::function<bool(const FileEntry&)>& onFile,
                  const std::function<bool(const std::filesystem::path&)>& onError);

}  // namespace demo

#endif  // VORPA_DEMO_FILE_TREE_H_
