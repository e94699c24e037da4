// SPDX-License-Identifier: MIT
#include "job/directory_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace demo {
namespace {

// Turns table indexes back into paths and open descriptors by climbing parent links, reopening the
// names with openat and comparing device and inode. The root descriptor and the nodes are shared
// under one mutex, which openFrom lets go of before its system calls. DirectoryCache starts from
// the descriptor it holds and falls back to the root. reset has to come before add, which reads
// the parent's node.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

const std::string kUp = "..";

// Opens the components one after the other from fd, as few at a time as
// PATH_MAX allows (a name is never longer than NAME_MAX, so each step takes
// at least one).  fd is left open.  On error, -1 is returned and errno
// says why.
int openSteps(int fd, const std::vector<const std::string*>& components) {
  // Happens when from and directory are the same: "." gives a new descriptor, so the caller can
  // close it without closing fd.
  if (components.empty()) return ::openat(fd, ".", kDirectoryFlags);
  int current = fd;
  std::string step;
  for (auto next = components.begin(); next != components.end();) {
    step.clear();
    // PATH_MAX counts the final NUL, hence "<". If it is 4096, a step of 4000 bytes still takes a
    // name of 94 (4000 + 1 + 94 = 4095), while one of 95 starts the next openat.
    while (next != components.end() &&
           step.size() + (step.empty() ? 0 : 1) + (*next)->size() < PATH_MAX) {
      if (!step.empty()) step.push_back('/');
      step += **next;
      ++next;
    }
    const int opened = ::openat(current, step.c_str(), kDirectoryFlags);
    // Saved first, as the close below may overwrite errno.
    const int error = errno;
    if (current != fd) ::close(current);
    if (opened < 0) {
      errno = error;
      return -1;
    }
    current = opened;
  }
  return current;
}

}  // namespace

DirectoryTable::~DirectoryTable() { clear(); }

void DirectoryTable::clear() {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
  nodes_.clear();
}

void DirectoryTable::reset(int rootFd, std::uintmax_t device, std::uintmax_t inode) {
  // Takes mutex_ itself, so it has to return before the lock below: a std::mutex cannot be locked
  // twice by one thread.
  clear();
  const std::lock_guard<std::mutex> hold(mutex_);
  rootFd_ = rootFd;
  Node root;
  root.device = device;
  root.inode = inode;
  nodes_.push_back(std::move(root));
}

std::size_t DirectoryTable::add(std::size_t parent, std::string name, std::uintmax_t device,
                                std::uintmax_t inode) {
  Node node;
  node.parent = parent;
  node.name = std::move(name);
  node.device = device;
  node.inode = inode;
  const std::lock_guard<std::mutex> hold(mutex_);
  node.depth = nodes_[parent].depth + 1;
  nodes_.push_back(std::move(node));
  return nodes_.size() - 1;
}

std::size_t DirectoryTable::size() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return nodes_.size();
}

const DirectoryTable::Node& DirectoryTable::node(std::size_t directory) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return nodes_[directory];
}

std::string DirectoryTable::relative(std::size_t directory, const std::string& name) const {
  if (directory == 0 && name.empty()) return ".";
  std::vector<const std::string*> parts;
  std::size_t length = name.size();
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Climbs from the leaf, so the parts are joined in reverse. For "f" in "a/b", length is 1 + 2
    // + 2 = 5, the size of "a/b/f".
    for (std::size_t i = directory; i != 0; i = nodes_[i].parent) {
      parts.push_back(&nodes_[i].name);
      length += nodes_[i].name.size() + 1;
    }
  }
  std::string path;
  path.reserve(length);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    path += **part;
    path.push_back('/');
  }
  if (name.empty()) {
    // Drops the last '/'. path is not empty here, since the root with an empty name returned at
    // the top.
    path.pop_back();
  } else {
    path += name;
  }
  return path;
}

int DirectoryTable::open(std::size_t directory, std::string& reason) const {
  int rootFd = -1;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    rootFd = rootFd_;
  }
  return openFrom(0, rootFd, directory, reason);
}

int DirectoryTable::openFrom(std::size_t from, int fromFd, std::size_t directory,
                             std::string& reason) const {
  // Up from `from` and down to `directory`, to where the two paths meet.
  std::size_t up = from;
  std::size_t down = directory;
  std::size_t ups = 0;
  std::vector<const std::string*> downs;
  std::unique_lock<std::mutex> hold(mutex_);
  // Levels the depths first, so that the last loop can climb both sides in step and meet at the
  // root at the latest. From "a/b/c" to "a/d": one up to "a/b", then both climb to "a", giving
  // "..", "..", "d".
  while (nodes_[up].depth > nodes_[down].depth) {
    up = nodes_[up].parent;
    ++ups;
  }
  while (nodes_[down].depth > nodes_[up].depth) {
    downs.push_back(&nodes_[down].name);
    down = nodes_[down].parent;
  }
  while (up != down) {
    up = nodes_[up].parent;
    ++ups;
    downs.push_back(&nodes_[down].name);
    down = nodes_[down].parent;
  }
  std::vector<const std::string*> components(ups, &kUp);
  components.insert(components.end(), downs.rbegin(), downs.rend());
  const Node& node = nodes_[directory];
  hold.unlock();

  const int fd = openSteps(fromFd, components);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // ".." follows the parent on disk, which after a move may differ from the table's, and a
  // replaced directory can bear the same name.
  if (status.st_dev != node.device || status.st_ino != node.inode) {
    reason = "directory changed after the scan";
    ::close(fd);
    return -1;
  }
  return fd;
}

DirectoryCache::~DirectoryCache() { close(); }

void DirectoryCache::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int DirectoryCache::open(const DirectoryTable& table, std::size_t directory, std::string& reason) {
  if (fd_ >= 0 && directory_ == directory) return fd_;
  int fd = -1;
  if (fd_ >= 0) fd = table.openFrom(directory_, fd_, directory, reason);
  // A directory moved on the way between the two is no reason to give up.
  if (fd < 0) fd = table.open(directory, reason);
  // Only now, because openFrom needed the old descriptor as its start.
  close();
  if (fd < 0) return -1;
  keep(directory, fd);
  return fd;
}

void DirectoryCache::keep(std::size_t directory, int fd) {
  // The descriptor already kept may be passed again and must then stay open.
  if (fd != fd_) close();
  fd_ = fd;
  directory_ = directory;
}

}  // namespace demo
