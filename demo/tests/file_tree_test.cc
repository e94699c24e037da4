// SPDX-License-Identifier: MIT
#include "job/file_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "deep_tree.h"
#include "refusing_starter.h"
#include "temp_tree.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// The result of a scan in a form that is easy to compare: paths relative to the root, with reasons
// as text. The walk helpers run scanTree, turn its directory and name records into these strings,
// and let byPath key the notes by path. Files stay a vector because their order is part of what is
// tested; skipped entries and errors are maps, so the order of their notes does not count.
struct Walked {
  std::vector<std::string> files;
  std::map<std::string, std::string> skipped;
  std::map<std::string, std::string> errors;
};

// Two notes for the same path collapse into one, the later reason winning, so the size of the map
// counts distinct paths.
std::map<std::string, std::string> byPath(const std::vector<EntryNote>& notes) {
  std::map<std::string, std::string> paths;
  for (const EntryNote& note : notes) paths[note.path] = note.reason;
  return paths;
}

// The caller owns scan, so it can look at the directory table and file records after the walk. No
// file is excluded, and the callback does nothing. A false return from scanTree is recorded as a
// failure, but whatever was collected is still returned.
Walked walk(const fs::path& root, TreeScan& scan, int jobs = 4,
            const ThreadStarter& startWorker = startThread) {
  ScanProgress progress;
  EXPECT_TRUE(scanTree(
      root, jobs, nullptr, progress, [] {}, scan, startWorker));
  Walked walked;
  // Files are taken in the scan's own order and not sorted here, so that the tests can check that
  // order.
  for (std::size_t i = 0; i < scan.files.size(); ++i) {
    walked.files.push_back(scan.directories.relative(scan.files[i].directory, scan.files.name(i)));
  }
  walked.skipped = byPath(scan.skipped);
  walked.errors = byPath(scan.failures);
  return walked;
}

bool operator==(const Walked& a, const Walked& b) {
  return a.files == b.files && a.skipped == b.skipped && a.errors == b.errors;
}

// For tests that need only the strings: the scan is gone on return, and Walked holds its own
// copies.
Walked walk(const fs::path& root) {
  TreeScan scan;
  return walk(root, scan);
}

// Binds a Unix socket at path; the socket file stays after the close.
void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the terminating null. With the address zeroed above, the
  // bounded copy below then ends in one.
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(FileTree, NamesTheKindOfEveryEntryItSkips) {
  const TempTree tree;
  tree.write("b/regular.txt", "data");
  tree.write("a.txt", "x");
  ASSERT_EQ(::mkfifo((tree.root() / "fifo").c_str(), 0600), 0);
  makeSocket(tree.root() / "sock");
  // The links cover three outcomes: a target that exists, one that does not, and two links that
  // point at each other and never resolve.
  fs::create_symlink("a.txt", tree.root() / "link");
  fs::create_symlink("missing", tree.root() / "broken");
  fs::create_symlink("loop-2", tree.root() / "loop-1");
  fs::create_symlink("loop-1", tree.root() / "loop-2");
  fs::create_symlink(".", tree.root() / "b" / "self");

  const Walked walked = walk(tree.root());
  EXPECT_EQ(walked.files, (std::vector<std::string>{"a.txt", "b/regular.txt"}));
  const std::map<std::string, std::string> expected = {{"b/self", "symbolic link"},
                                                       {"broken", "broken symbolic link"},
                                                       {"fifo", "FIFO"},
                                                       {"link", "symbolic link"},
                                                       {"loop-1", "symbolic link loop"},
                                                       {"loop-2", "symbolic link loop"},
                                                       {"sock", "socket"}};
  EXPECT_EQ(walked.skipped, expected);
  EXPECT_TRUE(walked.errors.empty());
}

struct PseudoRoot {
  const char* name;
  const char* path;
  long magic;  // statfs's f_type of the file system it must be on
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PseudoRoot. Failures then show the path instead of raw bytes.
void PrintTo(const PseudoRoot& root, std::ostream* out) { *out << root.path; }

class PseudoRootTest : public testing::TestWithParam<PseudoRoot> {};

// What the walk reports of a root on a pseudo file system: the root alone,
// however many entries lie below.
TEST_P(PseudoRootTest, SkipsARootOnAPseudoFileSystemAsOneEntry) {
  const PseudoRoot& root = GetParam();
  struct statfs mounted {};
  // The path alone proves nothing: a container may lack the mount or have something else there,
  // and the case is then skipped, not failed.
  if (::statfs(root.path, &mounted) != 0 || mounted.f_type != root.magic) {
    GTEST_SKIP() << root.path << " is not " << root.expected << " here";
  }
  TreeScan scan;
  const Walked walked = walk(root.path, scan);
  EXPECT_TRUE(walked.files.empty());
  EXPECT_EQ(walked.skipped, (std::map<std::string, std::string>{{".", "pseudo file system"}}));
  EXPECT_TRUE(walked.errors.empty());
  // The table holds the root alone, which shows that no directory below it was entered.
  EXPECT_EQ(scan.directories.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    FileTree, PseudoRootTest,
    testing::Values(PseudoRoot{"Proc", "/proc", PROC_SUPER_MAGIC, "a proc mount"},
                    PseudoRoot{"ProcSelf", "/proc/self", PROC_SUPER_MAGIC, "a proc mount"},
                    PseudoRoot{"Sys", "/sys", SYSFS_MAGIC, "a sysfs mount"}),
    CaseName());

// The counterpart of the cases above: a check that took every file system for a pseudo one would
// pass those and fail here.
TEST(FileTree, ARootOnAnOrdinaryFileSystemIsNoPseudoOne) {
  const TempTree tree;
  const int fd = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(onPseudoFileSystem(fd));
  ::close(fd);
}

// A pseudo file system mounted inside the tree is one entry too; /dev/pts
// is one wherever a terminal can be opened.
TEST(FileTree, SkipsAPseudoFileSystemMountedInsideTheTree) {
  struct statfs pts {};
  if (::statfs("/dev/pts", &pts) != 0 || pts.f_type != DEVPTS_SUPER_MAGIC) {
    GTEST_SKIP() << "no devpts on /dev/pts";
  }
  const Walked walked = walk("/dev");
  // Stops the test when the entry is absent, as at() below would throw.
  ASSERT_EQ(walked.skipped.count("pts"), 1U);
  EXPECT_EQ(walked.skipped.at("pts"), "pseudo file system");
  // rfind with position 0 matches only at the start of the path, so this rejects anything listed
  // from below pts.
  for (const auto& [relative, kind] : walked.skipped) EXPECT_NE(relative.rfind("pts/", 0), 0U);
}

// Paths longer than PATH_MAX, and more levels than descriptors: every file
// is found, in order, and its directory can be opened again.
TEST(FileTree, WalksATreeDeeperThanAPathCanName) {
  // With 3000 levels the deepest file's path is 2999 times "d/" plus "f", 5999 bytes against a
  // PATH_MAX of 4096. The table should end up with the root, 2999 "d" and 3000 "e" directories,
  // 6000 in all.
  constexpr int kLevels = 3000;
  const TempTree tree;
  // Declared after tree, so it is destroyed first and can still open the root to take the chain
  // apart.
  const DeepTree deep(tree.root(), kLevels);
  ASSERT_TRUE(deep.complete());
  TreeScan scan;
  const DirectoryTable& table = scan.directories;
  Walked walked;
  {
    // The limit covers the walk alone: the tree is built before it, and the end of the block
    // restores the old limit. One open descriptor per level would need 3000 where 64 are allowed.
    const FewDescriptors few(64);
    ASSERT_TRUE(few.lowered());
    walked = walk(tree.root(), scan);
  }
  // The streamed text is evaluated only when the check fails, so begin() is not dereferenced on an
  // empty map.
  EXPECT_TRUE(walked.errors.empty())
      << walked.errors.begin()->first.size() << " bytes: " << walked.errors.begin()->second;
  EXPECT_TRUE(walked.skipped.empty());
  ASSERT_EQ(walked.files.size(), static_cast<std::size_t>(kLevels));
  EXPECT_GT(walked.files.front().size(), static_cast<std::size_t>(PATH_MAX));
  // "d" sorts before "e" and "f": the deepest file comes first.
  for (int i = 0; i < kLevels; ++i) {
    // Index 0 is level 2999 and index 2999 is level 0, the root's own "f".
    const int level = kLevels - 1 - i;
    const FileRecord& file = scan.files[static_cast<std::size_t>(i)];
    ASSERT_EQ(walked.files[static_cast<std::size_t>(i)], DeepTree::fileAt(level));
    ASSERT_EQ(table.node(file.directory).depth, static_cast<std::size_t>(level));
    ASSERT_EQ(file.scannedBytes, DeepTree::content(level).size());
  }
  // Each level's "d" and "e".
  EXPECT_EQ(table.size(), static_cast<std::size_t>(2 * kLevels));
}

// A directory of more entries than one thread looks at alone, among
// others: the listing, its order and the counts do not depend on how many
// threads took part, nor on how many the system let start.
TEST(FileTree, ListsTheSameWhateverTheThreads) {
  const TempTree tree;
  constexpr int kEntries = 10000;
  std::vector<std::string> big;
  for (int i = 0; i < kEntries; ++i) {
    // 7919 shares no factor with 10000, so the products modulo 10000 hit each number once, in
    // scattered order: 0, 7919, 5838 and so on. Files are thus not created in the order they must
    // be listed in.
    const std::string name = "big/" + std::to_string(i * 7919 % kEntries);
    if (i % 1000 == 0) {
      fs::create_directories(tree.root() / (name + ".d"));
      tree.write(name + ".d/inside", "i");
    } else if (i % 1000 == 1) {
      // i = 0 made "0.d", so no entry is called "0" and these ten links are broken. They count as
      // skipped all the same.
      fs::create_symlink("0", tree.root() / name);
    } else {
      // Sizes cycle through 0, 1 and 2 bytes, so the byte totals differ from the file counts.
      tree.write(name, std::string(static_cast<std::size_t>(i % 3), 'x'));
    }
  }
  // Names that share their first eight bytes, or differ only past them, or
  // in bytes above 0x7f, which order as unsigned.
  for (const char* name : {"big/longname-2", "big/longname-10", "big/longname-1", "big/longname",
                           "big/\xc3\xa9t\xc3\xa9", "big/\x7f", "big/\xff"}) {
    tree.write(name, "n");
  }
  tree.write("a", "");
  tree.write("c/d", "dd");
  ASSERT_EQ(::mkfifo((tree.root() / "big" / "fifo").c_str(), 0600), 0);

  TreeScan one;
  const Walked alone = walk(tree.root(), one, 1);
  // Ten of the 10000 entries are links. Ten more are directories, but each holds one file, which
  // makes up for it. That leaves 9990, plus the seven special names, "a" and "c/d": 9999.
  ASSERT_EQ(alone.files.size(), static_cast<std::size_t>(kEntries - 10 + 7 + 2));
  EXPECT_TRUE(std::is_sorted(alone.files.begin(), alone.files.end()));
  EXPECT_EQ(alone.files.front(), "a");
  EXPECT_EQ(alone.files.back(), "c/d");
  // The ten links and the FIFO.
  EXPECT_EQ(alone.skipped.size(), 11U);
  EXPECT_EQ(alone.skipped.at("big/fifo"), "FIFO");
  EXPECT_TRUE(alone.errors.empty());
  for (const int jobs : {2, 8}) {
    SCOPED_TRACE(jobs);
    TreeScan many;
    EXPECT_TRUE(walk(tree.root(), many, jobs) == alone);
    EXPECT_EQ(many.files.totalScannedBytes(), one.files.totalScannedBytes());
    TreeScan fewer;
    // With RefusingStarter(1) the listing must still be complete; with RefusingStarter(0), further
    // down, scanTree throws instead.
    EXPECT_TRUE(walk(tree.root(), fewer, jobs, RefusingStarter(1)) == alone);
  }

  ScanProgress progress;
  TreeScan counted;
  ASSERT_TRUE(scanTree(
      tree.root(), 8, nullptr, progress, [] {}, counted));
  EXPECT_EQ(progress.files.load(), counted.files.size());
  EXPECT_EQ(progress.bytes.load(), counted.files.totalScannedBytes());
  // The root is in the directory table but is not an entry of any directory, hence the 1 taken
  // off: 9999 files, 11 skipped and 12 directories make 10022.
  EXPECT_EQ(progress.entries.load(),
            counted.files.size() + counted.skipped.size() + (counted.directories.size() - 1));
  // Kept last because it reuses progress and counted, whose figures have been checked by now.
  EXPECT_THROW(scanTree(
                   tree.root(), 4, nullptr, progress, [] {}, counted, RefusingStarter(0)),
               ThreadStartError);
}

// The manifest is left out by its directory and name, wherever it lies.
TEST(FileTree, LeavesOutTheExcludedFile) {
  const TempTree tree;
  tree.write("sub/manifest.json", "{}");
  tree.write("manifest.json", "{}");
  struct stat sub {};
  // It is the directory's device and inode that are needed, not the manifest's. The file of the
  // same name in the root has another parent and must stay listed.
  ASSERT_EQ(::stat((tree.root() / "sub").c_str(), &sub), 0);
  ExcludedFile excluded;
  excluded.device = sub.st_dev;
  excluded.inode = sub.st_ino;
  excluded.name = "manifest.json";
  ScanProgress progress;
  TreeScan scan;
  ASSERT_TRUE(scanTree(
      tree.root(), 2, &excluded, progress, [] {}, scan));
  EXPECT_TRUE(scan.excludedFound);
  // Must hold before files[0] is read below.
  ASSERT_EQ(scan.files.size(), 1U);
  EXPECT_EQ(scan.directories.relative(scan.files[0].directory, scan.files.name(0)),
            "manifest.json");
}

TEST(FileTree, ReportsADirectoryItCannotList) {
  const TempTree tree;
  tree.write("a-file", "x");
  TreeScan scan;
  // walk also expects scanTree to return true here: a root that cannot be opened is reported as a
  // failure under ".", not through the return value.
  const Walked missing = walk(tree.root() / "missing", scan);
  EXPECT_EQ(missing.errors,
            (std::map<std::string, std::string>{{".", "No such file or directory"}}));
  EXPECT_EQ(scan.directories.size(), 0U);
  // The root exists but is a regular file, so the reason differs from that of a missing one.
  EXPECT_EQ(walk(tree.root() / "a-file").errors,
            (std::map<std::string, std::string>{{".", "Not a directory"}}));
}

}  // namespace
}  // namespace demo
