#include "sha256_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "temp_tree.h"

namespace demo {
namespace {

const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const auto kGoOn = [](std::uintmax_t) { return true; };

TEST(FileHasher, HashesFileAfterFileWithOneBuffer) {
  const TempTree tree;
  FileHasher hasher;
  const FileDigest abc = hasher.hash(tree.write("abc", "abc"), kGoOn);
  const FileDigest empty = hasher.hash(tree.write("empty", ""), kGoOn);
  ASSERT_EQ(abc.outcome, HashOutcome::kDone);
  EXPECT_EQ(abc.hex, kAbcDigest);
  EXPECT_EQ(abc.bytes, 3U);
  ASSERT_EQ(empty.outcome, HashOutcome::kDone);
  EXPECT_EQ(empty.hex, kEmptyDigest);
  // A big file after them: a buffer left over from a smaller one is fine.
  const std::string big(3 << 20, 'z');
  const FileDigest bigDigest = hasher.hash(tree.write("big", big), kGoOn);
  EXPECT_EQ(bigDigest.bytes, big.size());
}

TEST(FileHasher, FailsAtOnceOnAFifoWithNoWriter) {
  const TempTree tree;
  const std::filesystem::path fifo = tree.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileHasher hasher;
  const auto start = std::chrono::steady_clock::now();
  const FileDigest digest = hasher.hash(fifo, kGoOn);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(digest.outcome, HashOutcome::kFailed);
  EXPECT_EQ(digest.reason, "became a FIFO after the scan");
}

TEST(FileHasher, NamesTheErrorOfAMissingFile) {
  const TempTree tree;
  FileHasher hasher;
  const FileDigest digest = hasher.hash(tree.root() / "missing", kGoOn);
  EXPECT_EQ(digest.outcome, HashOutcome::kFailed);
  EXPECT_EQ(digest.reason, "No such file or directory");
}

// A change made to the file after its first chunk was read.
struct ChangeCase {
  const char* name;
  void (*change)(const std::filesystem::path& path);
};

void appendTo(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1 << 20, 'b');
}
void truncateTo1MiB(const std::filesystem::path& path) {
  std::filesystem::resize_file(path, std::uintmax_t{1} << 20);
}
void overwriteInPlace(const std::filesystem::path& path) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(std::streamoff{3} << 20);
  file << std::string(1 << 10, 'X');
}

class FileChangedWhileRead : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FileChangedWhileRead, GetsNoDigest) {
  const TempTree tree;
  const std::filesystem::path path = tree.write("file", std::string(8 << 20, 'a'));
  FileHasher hasher;
  int chunks = 0;
  const FileDigest digest = hasher.hash(path, [&](std::uintmax_t) {
    if (chunks++ == 0) GetParam().change(path);
    return true;
  });
  EXPECT_EQ(digest.outcome, HashOutcome::kChanged);
  EXPECT_EQ(digest.reason, "file changed as we read it");
  EXPECT_TRUE(digest.hex.empty());
  // Once it holds still, it hashes.
  const FileDigest again = hasher.hash(path, kGoOn);
  EXPECT_EQ(again.outcome, HashOutcome::kDone);
  EXPECT_EQ(again.bytes, std::filesystem::file_size(path));
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedWhileRead,
                         ::testing::Values(ChangeCase{"Grown", appendTo},
                                           ChangeCase{"Truncated", truncateTo1MiB},
                                           ChangeCase{"OverwrittenInPlace", overwriteInPlace}),
                         [](const ::testing::TestParamInfo<ChangeCase>& param) {
                           return std::string(param.param.name);
                         });

// A file that grows by more than it is read in every chunk still ends: the
// read stops at the size the file had at open.
TEST(FileHasher, EndsOnAFileThatGrowsFasterThanItIsRead) {
  const TempTree tree;
  const std::filesystem::path path = tree.write("growing", std::string(1 << 20, 'a'));
  FileHasher hasher;
  int chunks = 0;
  const FileDigest digest = hasher.hash(path, [&](std::uintmax_t) {
    appendTo(path);
    return ++chunks < 100;
  });
  EXPECT_EQ(digest.outcome, HashOutcome::kChanged);
  EXPECT_EQ(digest.bytes, std::uintmax_t{1} << 20);
  EXPECT_LE(chunks, 5);
}

TEST(FileHasher, StopsWhenAsked) {
  const TempTree tree;
  FileHasher hasher;
  int chunks = 0;
  const FileDigest digest = hasher.hash(tree.write("big", std::string(4 << 20, 'q')),
                                        [&](std::uintmax_t) { return ++chunks < 2; });
  EXPECT_EQ(digest.outcome, HashOutcome::kStopped);
  EXPECT_EQ(chunks, 2);
}

TEST(FileStamp, TellsATouchedFileApart) {
  const TempTree tree;
  const std::filesystem::path path = tree.write("f", "abc");
  FileStamp before;
  FileStamp after;
  std::string reason;
  ASSERT_TRUE(stampOf(path, before, reason));
  ASSERT_TRUE(stampOf(path, after, reason));
  EXPECT_EQ(before, after);
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  ASSERT_TRUE(stampOf(path, after, reason));
  EXPECT_NE(before, after);
  EXPECT_FALSE(stampOf(tree.root(), after, reason));
  EXPECT_EQ(reason, "became a directory");
}

}  // namespace
}  // namespace demo
