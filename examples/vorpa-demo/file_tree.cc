/*
 * Walks a directory tree depth first and hands each entry that is not a directory to one of the
 * visitor's callbacks: a regular file to hash, an entry skipped with its kind, or one that could
 * not be read. walk() lists and sorts one directory; visit() classifies one entry and calls walk()
 * again for a subdirectory. A callback's false travels back up through these calls and ends the
 * whole walk.
 */
#include "file_tree.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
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

// The kind of an entry that is neither a directory, a link nor a file.
const char* specialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISCHR(mode)) return "character device";
  return "other";
}

// The kind of a symbolic link: its target decides whether it is broken.
const char* linkKind(const fs::path& link) {
  struct stat target {};
  // stat() follows the link, so its failure means the target cannot be reached.
  if (::stat(link.c_str(), &target) == 0) return "symbolic link";
  return errno == ELOOP ? "symbolic link loop" : "broken symbolic link";
}

class TreeWalk {
 public:
  TreeWalk(const fs::path& root, const TreeVisitor& visitor) : root_(root), visitor_(visitor) {}

  bool walk(const fs::path& directory) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      entries.push_back(*it);
    }
    // A listing that fails halfway drops the entries read so far and reports the directory once.
    if (error) return visitor_.onError(relative(directory), error.message());
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                // Compares raw bytes, so the order does not depend on the locale: "B" comes before
                // "a".
                return a.path().filename().native() < b.path().filename().native();
              });
    const bool pseudo = onPseudoFileSystem(directory);
    return std::all_of(entries.begin(), entries.end(),
                       [&](const fs::directory_entry& entry) { return visit(entry, pseudo); });
  }

 private:
  std::string relative(const fs::path& path) const {
    return path.lexically_relative(root_).generic_string();
  }

  bool visit(const fs::directory_entry& entry, bool pseudo) {
    struct stat status {};
    // lstat() describes a link itself; stat() would follow it, and a link to a parent directory
    // could then lead the walk back into itself.
    if (::lstat(entry.path().c_str(), &status) != 0) {
      return visitor_.onError(relative(entry.path()), std::strerror(errno));
    }
    // Comes before the pseudo check, since that flag belongs to the parent directory: a
    // subdirectory may be a mount of another file system and gets its own check in walk().
    if (S_ISDIR(status.st_mode)) return walk(entry.path());
    const char* kind = nullptr;
    if (S_ISLNK(status.st_mode)) {
      kind = linkKind(entry.path());
    } else if (!S_ISREG(status.st_mode)) {
      kind = specialKind(status.st_mode);
    } else if (pseudo) {
      kind = "pseudo file system";
    }
    if (kind != nullptr) return visitor_.onSkipped(relative(entry.path()), kind);
    FileEntry file;
    file.path = entry.path();
    file.relative = relative(entry.path());
    file.bytes = static_cast<std::uintmax_t>(status.st_size);
    return visitor_.onFile(file);
  }

  const fs::path& root_;
  const TreeVisitor& visitor_;
};

}  // namespace

bool onPseudoFileSystem(const fs::path& directory) {
  struct statfs system {};
  // A file system that cannot be queried counts as a real one, so its regular files still go to
  // onFile.
  if (::statfs(directory.c_str(), &system) != 0) return false;
  const auto magic = static_cast<unsigned long>(system.f_type);
  return std::find(std::begin(kPseudoMagics), std::end(kPseudoMagics), magic) !=
         std::end(kPseudoMagics);
}

bool walkFileTree(const fs::path& root, const TreeVisitor& visitor) {
  return TreeWalk(root, visitor).walk(root);
}

}  // namespace demo
