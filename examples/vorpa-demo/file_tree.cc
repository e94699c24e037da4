#include "file_tree.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace demo {
namespace fs = std::filesystem;

namespace {

bool walkDirectory(const fs::path& root, const fs::path& directory,
                   const std::function<bool(const FileEntry&)>& onFile,
                   const std::function<bool(const fs::path&)>& onError) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) return onError(directory);
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename() < b.path().filename();
            });

  for (const fs::directory_entry& entry : entries) {
    const fs::file_status status = entry.symlink_status(error);
    if (error) {
      if (!onError(entry.path())) return false;
      continue;
    }
    if (fs::is_directory(status)) {
      if (!walkDirectory(root, entry.path(), onFile, onError)) return false;
    } else if (fs::is_regular_file(status)) {
      FileEntry file;
      file.path = entry.path();
      file.relative = entry.path().lexically_relative(root).generic_string();
      file.bytes = entry.file_size(error);
      if (error) {
        if (!onError(entry.path())) return false;
      } else if (!onFile(file)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool walkFileTree(const fs::path& root, const std::function<bool(const FileEntry&)>& onFile,
                  const std::function<bool(const fs::path&)>& onError) {
  return walkDirectory(root, root, onFile, onError);
}

}  // namespace demo
