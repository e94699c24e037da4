// Lists the entries of a directory tree, in a stable order, and tells the
// regular files to hash from everything else.

#ifndef VORPA_DEMO_FILE_TREE_H_
#define VORPA_DEMO_FILE_TREE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace demo {

struct FileEntry {
  std::filesystem::path path;
  std::string relative;  // to the root, with '/' separators, raw bytes
  std::uintmax_t bytes = 0;
};

// What the walk reports.  Each callback returns false to stop the walk.
struct TreeVisitor {
  // A regular file on a real file system.
  std::function<bool(const FileEntry&)> onFile;
  // An entry that is not hashed, with its kind: "symbolic link", "broken
  // symbolic link", "symbolic link loop", "FIFO", "socket", "block
  // device", "character device", "pseudo file system" or "other".
  std::function<bool(const std::string& relative, const char* kind)> onSkipped;
  // An entry or directory that cannot be read, with the reason.
  std::function<bool(const std::string& relative, const std::string& reason)> onError;
};

// Walks root without following symbolic links, sorted by name within each
// directory.  Regular files of a directory on a pseudo file system (proc,
// sysfs, ...: sizes there mean nothing, some reads never end) are skipped
// as "pseudo file system"; each directory is checked, so a mount inside
// the tree is caught too.  False if a callback stopped the walk.
bool walkFileTree(const std::filesystem::path& root, const TreeVisitor& visitor);

// True if the file system holding directory is a pseudo file system.
bool onPseudoFileSystem(const std::filesystem::path& directory);

}  // namespace demo

#endif  // VORPA_DEMO_FILE_TREE_H_
