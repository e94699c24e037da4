/*
 * Checks walkFileTree and onPseudoFileSystem against real entries: files, links, a FIFO and a
 * socket in a temporary tree, and the live /proc/self. walk() records what the three callbacks
 * receive and lets the walk run to its end. Tests that need a callback to stop the walk, or to
 * fail on a call, build their own TreeVisitor.
 */
#include "file_tree.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// Files keep the order in which they were reported, so a comparison checks that too. The maps are
// keyed by relative path, so the order of skips and errors doesn't matter.
struct Walked {
  std::vector<std::string> files;
  std::map<std::string, std::string> skipped;
  std::map<std::string, std::string> errors;
};

Walked walk(const fs::path& root) {
  Walked walked;
  TreeVisitor visitor;
  visitor.onFile = [&](const FileEntry& file) {
    walked.files.push_back(file.relative);
    return true;
  };
  visitor.onSkipped = [&](const std::string& relative, const char* kind) {
    walked.skipped[relative] = kind;
    return true;
  };
  visitor.onError = [&](const std::string& relative, const std::string& reason) {
    walked.errors[relative] = reason;
    return true;
  };
  // No callback here asks for a stop, so the walk has to return true, even when the root can't be
  // listed and the failure went to onError.
  EXPECT_TRUE(walkFileTree(root, visitor));
  return walked;
}

// Binds a Unix socket at path; the socket file stays after the close.
void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than sun_path, which leaves room for the terminating zero; a
  // long temporary directory fails here instead of binding a truncated name.
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(FileTree, NamesTheKindOfEveryEntryItSkips) {
  const TempTree tree;
  // The file in b is written first but expected second, so the expected order is not that of
  // creation.
  tree.write("b/regular.txt", "data");
  tree.write("a.txt", "x");
  ASSERT_EQ(::mkfifo((tree.root() / "fifo").c_str(), 0600), 0);
  makeSocket(tree.root() / "sock");
  fs::create_symlink("a.txt", tree.root() / "link");
  fs::create_symlink("missing", tree.root() / "broken");
  // The two links point at each other, so neither can ever be resolved; they are expected under a
  // kind of their own, apart from a link whose target is missing.
  fs::create_symlink("loop-2", tree.root() / "loop-1");
  fs::create_symlink("loop-1", tree.root() / "loop-2");
  // The target is relative to the link, so this one leads back to b itself. Following it would
  // descend into b again; the expected result has it once, as a skipped link.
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

TEST(FileTree, SkipsTheFilesOfAPseudoFileSystem) {
  ASSERT_TRUE(onPseudoFileSystem("/proc/self"));
  const TempTree tree;
  EXPECT_FALSE(onPseudoFileSystem(tree.root()));

  TreeVisitor visitor;
  bool sawPagemap = false;
  visitor.onFile = [](const FileEntry& file) {
    ADD_FAILURE() << "hashed " << file.relative;
    // Returning false ends the walk at the first wrongly reported file, so one failure is logged
    // instead of one for each file.
    return false;
  };
  visitor.onSkipped = [&](const std::string& relative, const char* kind) {
    if (relative == "pagemap") {
      sawPagemap = true;
      EXPECT_STREQ(kind, "pseudo file system");
    }
    return true;
  };
  // Errors are accepted, and the walk's result is ignored below, because what can be listed under
  // /proc depends on the process's rights.
  visitor.onError = [](const std::string&, const std::string&) { return true; };
  walkFileTree("/proc/self", visitor);
  // Without this the test would also pass if the walk had reported nothing.
  EXPECT_TRUE(sawPagemap);
}

TEST(FileTree, StopsWhenACallbackSaysSo) {
  const TempTree tree;
  tree.write("1", "");
  tree.write("2", "");
  int calls = 0;
  TreeVisitor visitor;
  // The first call already answers false, as 1 < 1 does not hold; a count of 2 would mean the walk
  // went on to the second file.
  visitor.onFile = [&](const FileEntry&) { return ++calls < 1; };
  visitor.onSkipped = [](const std::string&, const char*) { return true; };
  visitor.onError = [](const std::string&, const std::string&) { return true; };
  EXPECT_FALSE(walkFileTree(tree.root(), visitor));
  EXPECT_EQ(calls, 1);
}

TEST(FileTree, ReportsADirectoryItCannotList) {
  const TempTree tree;
  const Walked walked = walk(tree.root() / "missing");
  ASSERT_EQ(walked.errors.size(), 1U);
  EXPECT_NE(walked.errors.begin()->second.find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace demo
