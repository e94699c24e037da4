// SPDX-License-Identifier: MIT
#include "job/directory_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "deep_tree.h"
#include "job/file_tree.h"
#include "temp_tree.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// The directory of each file the scan found, in the scan's order.
std::vector<std::size_t> directoriesOfFiles(const fs::path& root, TreeScan& scan) {
  ScanProgress progress;
  EXPECT_TRUE(scanTree(
      root, 4, nullptr, progress, [] {}, scan));
  // A failed entry fails the test by name but does not stop it, so callers check the size of the
  // result before they index it.
  for (const EntryNote& failure : scan.failures) {
    ADD_FAILURE() << failure.path << ": " << failure.reason;
  }
  std::vector<std::size_t> directories;
  for (std::size_t i = 0; i < scan.files.size(); ++i)
    directories.push_back(scan.files[i].directory);
  return directories;
}

// True if fd is open on the directory the table holds at index.
bool isDirectory(int fd, const DirectoryTable& table, std::size_t index) {
  struct stat status {};
  // Device and inode together identify a directory whatever its path is now. A failed open, fd -1,
  // gives false before fstat() is tried.
  return fd >= 0 && ::fstat(fd, &status) == 0 && status.st_dev == table.node(index).device &&
         status.st_ino == table.node(index).inode;
}

TEST(DirectoryTable, SpellsPathsFromTheTable) {
  DirectoryTable table;
  table.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1, 2);
  const std::size_t a = table.add(0, "a", 1, 3);
  // The byte 0xff is never valid UTF-8: names must come back byte for byte, not re-encoded.
  const std::size_t b = table.add(a, "b\xff", 1, 4);
  EXPECT_EQ(table.node(b).parent, a);
  EXPECT_EQ(table.node(b).depth, 2U);
  // An empty name asks for the directory itself, which for the root is "."; a file in the root
  // gets no "./" in front.
  const struct {
    std::size_t directory;
    const char* name;
    const char* relative;
  } kCases[] = {
      {0, "", "."}, {0, "n", "n"}, {a, "", "a"}, {b, "", "a/b\xff"}, {b, "n", "a/b\xff/n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(table.relative(c.directory, c.name), c.relative);
}

TEST(DirectoryTable, OpensOnlyTheDirectoryTheWalkSaw) {
  const TempTree tree;
  tree.write("a/b/f", "x");
  TreeScan scan;
  const DirectoryTable& table = scan.directories;
  const std::vector<std::size_t> found = directoriesOfFiles(tree.root(), scan);
  ASSERT_EQ(found.size(), 1U);
  const std::size_t b = found[0];
  std::string reason;
  const int before = table.open(b, reason);
  EXPECT_TRUE(isDirectory(before, table, b)) << reason;
  ::close(before);

  // The scanned directories live on under a-old, so their inodes cannot be reused and the new a/b
  // is sure to differ from the one in the table.
  fs::rename(tree.root() / "a", tree.root() / "a-old");
  tree.write("a/b/f", "y");
  EXPECT_EQ(table.open(b, reason), -1);
  EXPECT_EQ(reason, "directory changed after the scan");
  DirectoryCache cache;
  EXPECT_EQ(cache.open(table, b, reason), -1);
  EXPECT_EQ(reason, "directory changed after the scan");

  // With nothing at the path, the reason is the system's error, not a mismatch.
  fs::remove_all(tree.root() / "a");
  EXPECT_EQ(table.open(b, reason), -1);
  EXPECT_EQ(reason, "No such file or directory");
  // The cache that refused this directory above must now open it: a failure is not remembered.
  fs::rename(tree.root() / "a-old", tree.root() / "a");
  EXPECT_TRUE(isDirectory(cache.open(table, b, reason), table, b)) << reason;
}

// From the root, or from the directory it kept, to any other: the root,
// the bottom of a path longer than PATH_MAX, neighbours and strangers.
TEST(DirectoryCache, OpensAnyDirectoryOfADeepTree) {
  // The bottom directory's relative path is 2999 "d" and 2998 slashes, 5997 bytes, over Linux's
  // PATH_MAX of 4096.
  constexpr int kLevels = 3000;
  const TempTree tree;
  const DeepTree deep(tree.root(), kLevels);
  ASSERT_TRUE(deep.complete());
  TreeScan scan;
  const DirectoryTable& table = scan.directories;
  // The scan lists the deepest file first, as "d" sorts before "f"; reversed, the index equals the
  // depth and byDepth[0] is the root.
  const std::vector<std::size_t> byDepth = [&] {
    std::vector<std::size_t> found = directoriesOfFiles(tree.root(), scan);
    return std::vector<std::size_t>(found.rbegin(), found.rend());
  }();
  ASSERT_EQ(byDepth.size(), static_cast<std::size_t>(kLevels));

  std::string reason;
  const int bottom = table.open(byDepth.back(), reason);
  EXPECT_TRUE(isDirectory(bottom, table, byDepth.back())) << reason;
  ::close(bottom);

  DirectoryCache cache;
  // Lowered only after the scan, and counting descriptors already open: a cache that kept one per
  // level would fail long before depth 2999.
  const FewDescriptors few(16);
  ASSERT_TRUE(few.lowered());
  // Covers the same directory again, its parent, the root, a child (1500 to 1501) and long jumps
  // both ways.
  for (const int depth : {2999, 2999, 2998, 0, 2999, 1500, 1501, 2, 2999, 0}) {
    SCOPED_TRACE(depth);
    const std::size_t directory = byDepth[static_cast<std::size_t>(depth)];
    EXPECT_TRUE(isDirectory(cache.open(table, directory, reason), table, directory)) << reason;
  }
  const std::size_t top = byDepth[0];
  // Two opens in a row give the same descriptor, so it stays the cache's own; the loop above
  // therefore closes none, unlike those from table.open().
  EXPECT_EQ(cache.open(table, top, reason), cache.open(table, top, reason));
}

}  // namespace
}  // namespace demo
