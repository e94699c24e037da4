// SPDX-License-Identifier: MIT
#include "job/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "file_size_limit.h"
#include "temp_tree.h"
#include "written_files.h"

namespace demo {
namespace {

// Runs replaceFile and replaceFileWith on a target in a temporary tree, then looks at the result,
// the target's content and what else lies in the directory. replaceFile takes the text whole;
// replaceFileWith hands a writer to a producer, which returns false to stop. The target must end
// up either replaced whole or as it was, and checkReplaceable must name beforehand the reason for
// which both refuse.
TEST(ReplaceFile, ReplacesWholeWithTheUmasksMode) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "old");
  // The umask belongs to the whole process, so it is put back right after the call. With 022, a
  // mode of 0666 comes out as the 0644 expected below.
  const mode_t mask = ::umask(022);
  const Replacement result = replaceFile(target, "new content\n");
  ::umask(mask);
  EXPECT_TRUE(result.replaced);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(contentOf(target), "new content\n");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644U);
  // Nothing but the target is left, so the temporary file is gone too.
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "the good manifest\n");
  Replacement result;
  {
    // The inner scope lifts the limit before the checks run. 64 KiB against 1024 bytes makes the
    // write itself fail, after the target was found replaceable.
    const FileSizeLimit limit(1024);
    result = replaceFile(target, std::string(64 << 10, 'x'));
  }
  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(result.error, "File too large");
  EXPECT_EQ(contentOf(target), "the good manifest\n");
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

TEST(ReplaceFile, ReplacesASymbolicLinkRatherThanItsFile) {
  const TempTree tree;
  const std::filesystem::path kept = tree.write("kept", "not the manifest\n");
  const std::filesystem::path target = tree.root() / "m.json";
  std::filesystem::create_symlink(kept, target);
  const Replacement result = replaceFile(target, "new\n");
  EXPECT_TRUE(result.replaced);
  // is_symlink looks at the link itself, while reading the target would follow it; together with
  // the untouched content of "kept" this shows that the name was replaced, not written through.
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(contentOf(target), "new\n");
  EXPECT_EQ(contentOf(kept), "not the manifest\n");
}

// Pieces around the size of the write buffer (1 MiB): empty ones, ones that
// just fill it or just overflow it, and ones larger than it.
TEST(ReplaceFileWith, WritesEveryPieceInOrder) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "old");
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // The sums matter: 0 + 1 + (kMiB - 2) + 1 is exactly one buffer, the two single bytes before
  // kMiB make that piece overflow, and 7 + (kMiB - 7) is one buffer again.
  const std::vector<std::size_t> sizes = {0, 1,    kMiB - 2,     1, 0,        1,
                                          1, kMiB, 3 * kMiB + 5, 7, kMiB - 7, 2};
  std::string expected;
  const Replacement result = replaceFileWith(target, [&](const ContentWriter& write) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // Each piece has its own letter, 'a' to 'l', so a lost or swapped piece shows in the
      // content.
      const std::string piece(sizes[i], static_cast<char>('a' + i));
      expected += piece;
      if (!write(piece)) return false;
    }
    return true;
  });
  EXPECT_TRUE(result.replaced);
  EXPECT_EQ(result.error, "");
  EXPECT_FALSE(result.stopped);
  EXPECT_TRUE(contentOf(target) == expected);  // not printed: megabytes
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

TEST(ReplaceFileWith, AFailedWriteStopsTheProducerAndKeepsTheOldFile) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "the good manifest\n");
  // Sixteen of these make 1 MiB, so a full buffer is written long before the bound of 100 accepted
  // pieces.
  const std::string piece(64 << 10, 'x');
  int accepted = 0;
  bool writesAfterTheFailure = false;
  Replacement result;
  {
    const FileSizeLimit limit(1024);
    result = replaceFileWith(target, [&](const ContentWriter& write) {
      for (int i = 0; i < 1000; ++i) {  // 64 MB if nothing stopped it
        if (!write(piece)) {
          // The failure has to stick: a small piece that would fit the buffer is refused as well.
          writesAfterTheFailure = write("more");
          // What the producer returns does not hide the write error.
          return true;
        }
        ++accepted;
      }
      return true;
    });
  }
  EXPECT_FALSE(result.replaced);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.error, "File too large");
  // Stopped when the buffer's first write failed, not 64 MB later.
  EXPECT_LT(accepted, 100);
  EXPECT_FALSE(writesAfterTheFailure);
  EXPECT_EQ(contentOf(target), "the good manifest\n");
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

TEST(ReplaceFileWith, AProducerThatStopsReplacesNothing) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "the good manifest\n");
  // The write succeeds and returns true, so the negation makes the producer return false. That
  // counts as its own wish to stop, reported as "stopped", and not as a write error.
  const Replacement result = replaceFileWith(target, [](const ContentWriter& write) {
    // Past the buffer, so that some of it reached the temporary file.
    return !write(std::string(3 << 20, 'x'));
  });
  EXPECT_FALSE(result.replaced);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.error, "stopped");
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
  // The check made in advance and both ways of writing must give the same reason.
  EXPECT_EQ(checkReplaceable(target), GetParam().reason);
  const Replacement result = replaceFile(target, "text");
  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(result.error, GetParam().reason);
  bool produced = false;
  const Replacement streamed = replaceFileWith(target, [&](const ContentWriter& write) {
    produced = true;
    return write("text");
  });
  // The refusal comes before the producer is called, so no content is made in vain.
  EXPECT_FALSE(produced);
  EXPECT_EQ(streamed.error, GetParam().reason);
  EXPECT_EQ(contentOf(tree.root() / "file"), "data");
  // With an empty name no entry is left out of the count: "file" and "dir" here, "inside" below.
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
