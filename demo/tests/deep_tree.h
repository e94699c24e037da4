// SPDX-License-Identifier: MIT
// A chain of nested directories whose paths are longer than PATH_MAX, made
// and removed through directory descriptors, as no path reaches its bottom.

#ifndef VORPA_DEMO_TESTS_DEEP_TREE_H_
#define VORPA_DEMO_TESTS_DEEP_TREE_H_

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace demo {

class DeepTree {
 public:
  // In root, and in each of the levels - 1 directories "d" nested below
  // it: a file "f" with content(level) and an empty directory "e".  Check
  // complete() before use.
  DeepTree(const std::filesystem::path& root, int levels) : root_(root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
      const std::string text = content(level);
      const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const bool written =
          file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (file >= 0) ::close(file);
      if (!written || ::mkdirat(fd, "e", 0700) != 0) break;
      made_ = level + 1;
      if (level + 1 == levels) break;
      const int next = ::mkdirat(fd, "d", 0700) == 0
                           ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : -1;
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) ::close(fd);
    complete_ = made_ == levels;
  }
  // Removes everything it made, bottom up.
  ~DeepTree() {
    if (made_ == 0) return;
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; fd >= 0 && level < made_; ++level) {
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    for (int level = made_ - 1; fd >= 0; --level) {
      ::unlinkat(fd, "f", 0);
      ::unlinkat(fd, "e", AT_REMOVEDIR);
      if (level == 0) break;
      const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = up;
      if (fd >= 0) ::unlinkat(fd, "d", AT_REMOVEDIR);
    }
    if (fd >= 0) ::close(fd);
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

  bool complete() const { return complete_; }

  static std::string content(int level) { return "level " + std::to_string(level) + "\n"; }
  // The path of level's file relative to the root.
  static std::string fileAt(int level) {
    std::string path;
    for (int i = 0; i < level; ++i) path += "d/";
    return path + "f";
  }

 private:
  std::filesystem::path root_;
  int made_ = 0;
  bool complete_ = false;
};

// Lowers this process's soft RLIMIT_NOFILE for the object's life: a walk
// that kept one descriptor per level of a deep tree runs out.
class FewDescriptors {
 public:
  explicit FewDescriptors(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

}  // namespace demo

#endif  // VORPA_DEMO_TESTS_DEEP_TREE_H_
