// SPDX-License-Identifier: MIT
// Lists the entries of a directory tree, in a stable order, and tells the
// regular files to hash from everything else.

#ifndef VORPA_DEMO_FILE_TREE_H_
#define VORPA_DEMO_FILE_TREE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "job/directory_table.h"

namespace demo {

// A regular file, by the directory that holds it rather than by its path,
// which a deep tree makes long: DirectoryTable::relative(directory, name)
// spells the path when one is needed.
struct FileEntry {
  std::size_t directory = 0;  // its index in the walk's DirectoryTable
  std::string name;           // as the file system spells it
  std::uintmax_t bytes = 0;
};

// What the walk reports, each entry with its path relative to the root
// ('/' separators, raw bytes), built for the call.  Each callback returns
// false to stop the walk.
struct TreeVisitor {
  // A regular file on a real file system.
  std::function<bool(const std::string& relative, const FileEntry& file)> onFile;
  // An entry that is not hashed, with its kind: "symbolic link", "broken
  // symbolic link", "symbolic link loop", "FIFO", "socket", "block
  // device", "character device", "pseudo file system" or "other".
  std::function<bool(const std::string& relative, const char* kind)> onSkipped;
  // An entry or directory that cannot be read, with the reason.
  std::function<bool(const std::string& relative, const std::string& reason)> onError;
};

// Walks root without following symbolic links below it, depth first,
// sorted by name (bytes) within each directory, and fills out (cleared
// first) with the directories entered; out stays empty if root cannot be
// opened, which is one onError for ".".  A directory on a pseudo file
// system (proc, sysfs, ...: sizes there mean nothing, some reads never
// end, and there are many) is one onSkipped as "pseudo file system" and is
// not entered: each directory is checked, so a mount inside the tree is
// caught, and so is a root on one (".").
//
// Works relative to open directories, so no path length limit applies; it
// keeps a few of them open, whatever the depth, and opens again through
// out a directory it closed.  False if a callback stopped the walk.
bool walkFileTree(const std::filesystem::path& root, const TreeVisitor& visitor,
                  DirectoryTable& out);

// True if the file system holding the open directory fd is a pseudo file
// system; false if it is not, or cannot be told.
bool onPseudoFileSystem(int directoryFd);

}  // namespace demo

#endif  // VORPA_DEMO_FILE_TREE_H_
