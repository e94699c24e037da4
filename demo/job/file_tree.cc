// SPDX-License-Identifier: MIT
#include "job/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace demo {
namespace fs = std::filesystem;

namespace {

// File systems whose files are made up by the kernel as they are read.
constexpr unsigned long kPseudoMagics[] = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    PSTOREFS_MAGIC,
    BPF_FS_MAGIC,
    0x62656570 /* configfs */,
    DEVPTS_SUPER_MAGIC,
    EFIVARFS_MAGIC,
    0x65735543 /* fusectl */,
    HUGETLBFS_MAGIC,
    0x19800202 /* mqueue */,
    BINFMTFS_MAGIC,
    AUTOFS_SUPER_MAGIC,
    NSFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
};

constexpr char kPseudoKind[] = "pseudo file system";
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
// Directories of the path being walked that stay open, the deepest ones:
// well under any RLIMIT_NOFILE, and enough that a walk seldom opens one
// again.
constexpr std::size_t kOpenDirectories = 16;

// The kind of an entry that is neither a directory, a link nor a file.
const char* specialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISCHR(mode)) return "character device";
  return "other";
}

// The kind of a symbolic link in directory: its target decides whether it
// is broken.
const char* linkKind(int directory, const std::string& name) {
  struct stat target {};
  if (::fstatat(directory, name.c_str(), &target, 0) == 0) return "symbolic link";
  return errno == ELOOP ? "symbolic link loop" : "broken symbolic link";
}

// An entry of a directory, looked at while the directory was open.
struct Entry {
  std::string name;
  int error = 0;  // why it could not be looked at, if it could not
  bool directory = false;
  const char* skippedKind = nullptr;  // for what is neither a directory nor a regular file
  std::uintmax_t bytes = 0;
};

// The entries of the open directory fd, sorted by name, each looked at;
// fd is left open.  On error, false is returned and errno says why.
bool readEntries(int fd, std::vector<Entry>& entries, std::size_t& directories) {
  // fdopendir takes the descriptor it is given: the walk keeps fd.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* const listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    ::close(copy);
    errno = error;
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) {
    errno = error;
    return false;
  }
  std::sort(names.begin(), names.end());

  entries.reserve(names.size());
  directories = 0;
  for (std::string& name : names) {
    Entry entry;
    struct stat status {};
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      entry.error = errno;
    } else if (S_ISDIR(status.st_mode)) {
      entry.directory = true;
      ++directories;
    } else if (S_ISLNK(status.st_mode)) {
      entry.skippedKind = linkKind(fd, name);
    } else if (!S_ISREG(status.st_mode)) {
      entry.skippedKind = specialKind(status.st_mode);
    } else {
      entry.bytes = static_cast<std::uintmax_t>(status.st_size);
    }
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  return true;
}

// Depth first without recursion: one frame per directory of the path
// being walked, of which only the deepest few keep their descriptor.
class TreeWalk {
 public:
  TreeWalk(const TreeVisitor& visitor, DirectoryTable& table) : visitor_(visitor), table_(table) {}
  ~TreeWalk() {
    for (const Frame& frame : frames_) {
      if (frame.fd >= 0) ::close(frame.fd);
    }
  }
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  bool walk(const fs::path& root) {
    table_.clear();
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return visitor_.onError(".", std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      const int error = errno;
      ::close(fd);
      return visitor_.onError(".", std::strerror(error));
    }
    table_.reset(fd, status.st_dev, status.st_ino);
    if (onPseudoFileSystem(fd)) return visitor_.onSkipped(".", kPseudoKind);
    std::string reason;
    const int own = table_.open(0, reason);
    if (own < 0) return visitor_.onError(".", reason);
    Frame frame;
    frame.fd = own;
    if (!readEntries(own, frame.entries, frame.directoriesLeft)) {
      const int error = errno;
      ::close(own);
      return visitor_.onError(".", std::strerror(error));
    }
    push(std::move(frame));
    return walkFrames();
  }

 private:
  struct Frame {
    std::size_t directory = 0;  // in the table
    int fd = -1;                // -1 while closed to keep few open
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::size_t directoriesLeft = 0;  // among entries from next on
  };

  bool walkFrames() {
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next == top.entries.size()) {
        pop();
        continue;
      }
      Entry& entry = top.entries[top.next++];
      const std::size_t directory = top.directory;
      bool goOn = true;
      if (entry.error != 0) {
        goOn = visitor_.onError(table_.relative(directory, entry.name), std::strerror(entry.error));
      } else if (entry.directory) {
        --top.directoriesLeft;
        goOn = enter(std::move(entry.name));  // may push: top is not to be used after it
      } else if (entry.skippedKind != nullptr) {
        goOn = visitor_.onSkipped(table_.relative(directory, entry.name), entry.skippedKind);
      } else {
        FileEntry file;
        file.directory = directory;
        file.bytes = entry.bytes;
        const std::string relative = table_.relative(directory, entry.name);
        file.name = std::move(entry.name);
        goOn = visitor_.onFile(relative, file);
      }
      if (!goOn) return false;
    }
    return true;
  }

  // Opens the directory name of the top frame and makes it the top frame,
  // or reports why it is not entered.  False if a callback said to stop.
  bool enter(std::string name) {
    const std::size_t parent = frames_.back().directory;
    std::string reason;
    const int parentFd = topDescriptor(reason);
    if (parentFd < 0) return visitor_.onError(table_.relative(parent, name), reason);
    const int fd = ::openat(parentFd, name.c_str(), kDirectoryFlags);
    if (fd < 0) return visitor_.onError(table_.relative(parent, name), std::strerror(errno));
    if (onPseudoFileSystem(fd)) {
      ::close(fd);
      return visitor_.onSkipped(table_.relative(parent, name), kPseudoKind);
    }
    Frame frame;
    frame.fd = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !readEntries(fd, frame.entries, frame.directoriesLeft)) {
      const int error = errno;
      ::close(fd);
      return visitor_.onError(table_.relative(parent, name), std::strerror(error));
    }
    frame.directory = table_.add(parent, std::move(name), status.st_dev, status.st_ino);
    push(std::move(frame));
    return true;
  }

  // The top frame's descriptor, opened again if it was closed.  On error,
  // -1 is returned and reason says why.
  int topDescriptor(std::string& reason) {
    Frame& top = frames_.back();
    if (top.fd < 0) top.fd = table_.open(top.directory, reason);
    return top.fd;
  }

  void push(Frame frame) {
    frames_.push_back(std::move(frame));
    if (frames_.size() <= kOpenDirectories) return;
    Frame& shallow = frames_[frames_.size() - 1 - kOpenDirectories];
    if (shallow.fd >= 0) ::close(shallow.fd);
    shallow.fd = -1;
  }

  // Ends the top frame.  A parent that was closed and has directories
  // left is opened again from it, a step up instead of the whole way down.
  void pop() {
    const int fd = frames_.back().fd;
    const std::size_t directory = frames_.back().directory;
    frames_.pop_back();
    if (fd < 0) return;
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      std::string ignored;  // a failure here is met again, and reported, from the root
      if (parent.fd < 0 && parent.directoriesLeft > 0) {
        parent.fd = table_.openFrom(directory, fd, parent.directory, ignored);
      }
    }
    ::close(fd);
  }

  const TreeVisitor& visitor_;
  DirectoryTable& table_;
  std::vector<Frame> frames_;
};

}  // namespace

bool onPseudoFileSystem(int directoryFd) {
  struct statfs system {};
  if (::fstatfs(directoryFd, &system) != 0) return false;
  const auto magic = static_cast<unsigned long>(system.f_type);
  return std::find(std::begin(kPseudoMagics), std::end(kPseudoMagics), magic) !=
         std::end(kPseudoMagics);
}

bool walkFileTree(const fs::path& root, const TreeVisitor& visitor, DirectoryTable& out) {
  return TreeWalk(visitor, out).walk(root);
}

}  // namespace demo
