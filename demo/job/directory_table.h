// SPDX-License-Identifier: MIT
// The directories a tree walk entered, kept as a table of (parent, name)
// rather than as paths, so that memory grows with the number of
// directories, not with their depth, and so that any of them can be opened
// again however long its path is.

#ifndef VORPA_DEMO_DIRECTORY_TABLE_H_
#define VORPA_DEMO_DIRECTORY_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace demo {

// Index 0 is the root; every other directory names its parent, which was
// added before it.  Holds an open descriptor of the root for its whole
// life, so that a rename or a change of working directory above the root
// does not move what the indexes mean.
//
// Thread-safe: the scan's threads add directories while others open and
// spell them.  A Node, once added, never moves nor changes.
class DirectoryTable {
 public:
  static constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

  struct Node {
    std::size_t parent = kNoParent;  // kNoParent for the root only
    std::string name;                // as the file system spells it; empty for the root
    std::uintmax_t device = 0;       // of the directory as the walk opened it
    std::uintmax_t inode = 0;
    std::size_t depth = 0;  // 0 for the root
  };

  // An empty table: no root yet.
  DirectoryTable() = default;
  ~DirectoryTable();
  DirectoryTable(const DirectoryTable&) = delete;
  DirectoryTable& operator=(const DirectoryTable&) = delete;

  // Forgets every directory and makes rootFd, an open directory of that
  // device and inode, index 0.  The table owns rootFd from here and closes
  // it when reset again or destroyed.
  void reset(int rootFd, std::uintmax_t device, std::uintmax_t inode);
  // Forgets every directory and closes the root: an empty table again.
  void clear();

  // Adds a directory found in parent; returns its index.
  // REQUIRES: parent < size(), and no reset() or clear() at the same time.
  std::size_t add(std::size_t parent, std::string name, std::uintmax_t device,
                  std::uintmax_t inode);

  // 0 if there is no root, which is when the walk could not open it.
  std::size_t size() const;

  // The reference stays valid until reset() or clear().
  // REQUIRES: directory < size().
  const Node& node(std::size_t directory) const;

  // "a/b/name" for name in directory "a/b", raw bytes with '/' separators;
  // with an empty name, the directory itself ("." for the root).  Built
  // anew on each call, in time linear in the path's length.
  // REQUIRES: directory < size().
  std::string relative(std::size_t directory, const std::string& name) const;

  // Opens directory (read only, close on exec, never through a symbolic
  // link as its last step) relative to the root's descriptor, in steps
  // shorter than PATH_MAX, so that no length limit applies.  Checks that
  // the directory opened is the one the walk saw.  Caller should close the
  // result.  On error, -1 is returned and reason says why: the system's
  // message, or "directory changed after the scan".
  // REQUIRES: directory < size().
  int open(std::size_t directory, std::string& reason) const;

  // Like open, but starts from fromFd, an open descriptor of directory
  // from, and goes up (through "..") to the directories' nearest common
  // ancestor, then down: a few steps between neighbours of a deep tree
  // instead of the whole way from the root.  A directory moved meanwhile
  // makes the check fail rather than open another one.  fromFd is left
  // open.
  // REQUIRES: from < size(), directory < size().
  int openFrom(std::size_t from, int fromFd, std::size_t directory, std::string& reason) const;

 private:
  // Under mutex_; a deque, so that a Node handed out stays where it is
  // while others are added.
  mutable std::mutex mutex_;
  int rootFd_ = -1;
  std::deque<Node> nodes_;
};

// The directory a worker opened last, kept open for the next file, which
// is most often in the same directory or a near one.  One per thread.
class DirectoryCache {
 public:
  DirectoryCache() = default;
  ~DirectoryCache();
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;

  // A descriptor of directory in table: the one kept if it is that
  // directory, else a new one, opened from the kept one (or from the root
  // if that fails).  The cache owns the result, which stays valid until
  // the next call or the cache's end.  On error, -1 is returned, reason
  // says why (as DirectoryTable::open), and nothing is kept.
  // REQUIRES: directory < table.size(), and the same table on every call.
  int open(const DirectoryTable& table, std::size_t directory, std::string& reason);

  // Keeps fd, an open descriptor of directory, in place of the one kept:
  // the cache owns it from here.
  void keep(std::size_t directory, int fd);

 private:
  void close();

  std::size_t directory_ = 0;
  int fd_ = -1;
};

}  // namespace demo

#endif  // VORPA_DEMO_DIRECTORY_TABLE_H_
