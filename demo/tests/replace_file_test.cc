// SPDX-License-Identifier: MIT
#include "job/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "case_name.h"
#include "file_size_limit.h"
#include "temp_tree.h"

namespace demo {
namespace {

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files in directory besides `except`: a temporary file left behind shows.
int otherEntries(const std::filesystem::path& directory, const std::string& except) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename() != except) ++count;
  }
  return count;
}

TEST(ReplaceFile, ReplacesWholeWithTheUmasksMode) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "old");
  const mode_t mask = ::umask(022);
  const Replacement result = replaceFile(target, "new content\n");
  ::umask(mask);
  EXPECT_TRUE(result.replaced);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(contentOf(target), "new content\n");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644U);
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "the good manifest\n");
  Replacement result;
  {
    const FileSizeLimit limit(1024);
    result = replaceFile(target, std::string(64 << 10, 'x'));
  }
  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(result.error, "File too large");
  EXPECT_EQ(contentOf(target), "the good manifest\n");
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

struct UnwritableCase {
  const char* name;
  std::string relative;  // under a tree with a file "file" and a directory "dir"
  std::string reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class ReplaceFileRefuses : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(ReplaceFileRefuses, BeforeAndAtTheWrite) {
  const TempTree tree;
  tree.write("file", "data");
  tree.write("dir/inside", "data");
  const std::filesystem::path target = tree.root() / GetParam().relative;
  EXPECT_EQ(checkReplaceable(target), GetParam().reason);
  const Replacement result = replaceFile(target, "text");
  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(result.error, GetParam().reason);
  EXPECT_EQ(contentOf(tree.root() / "file"), "data");
  EXPECT_EQ(otherEntries(tree.root(), ""), 2);
  EXPECT_EQ(otherEntries(tree.root() / "dir", ""), 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplaceFileRefuses,
                         ::testing::Values(UnwritableCase{"MissingDirectory", "no-such/m.json",
                                                          "No such file or directory"},
                                           UnwritableCase{"FileAsDirectory", "file/m.json",
                                                          "Not a directory"},
                                           UnwritableCase{"Directory", "dir", "is a directory"}),
                         CaseName());

}  // namespace
}  // namespace demo
