// SPDX-License-Identifier: MIT
#include "job/sha256_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_name.h"
#include "temp_tree.h"

namespace demo {
namespace {

// Checks that FileHasher gives a digest only for a regular file that held still while it was read.
// InDirectory opens the parent directory and passes its descriptor along with the bare file name;
// the outcome then says whether the hash is done, failed, was stopped or met a changed file. The
// callback runs after a chunk is read, and the tests use it to count chunks, to alter the file
// midway or to stop. A FileStamp taken earlier ties the hash to that state of the file.
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Returning true lets the hash go on to the next chunk; false ends it with kStopped.
const auto kGoOn = [](std::uintmax_t) { return true; };

// The job reaches a file through its directory's descriptor: so do these.
class InDirectory {
 public:
  // Only the parent directory is opened, so the file itself may be missing, a link or a FIFO. The
  // object owns the descriptor, which is negative if the open failed.
  explicit InDirectory(const std::filesystem::path& path)
      : fd_(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        name_(path.filename().string()) {}
  ~InDirectory() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, perhaps after it was reused for another
  // file.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

  FileDigest hash(FileHasher& hasher, const std::function<bool(std::uintmax_t)>& afterChunk = kGoOn,
                  const FileStamp* known = nullptr) const {
    return hasher.hash(fd_, name_.c_str(), afterChunk, known);
  }
  bool stamp(FileStamp& stamp, std::string& reason) const {
    return stampOf(fd_, name_.c_str(), stamp, reason);
  }

 private:
  int fd_;
  std::string name_;
};

TEST(FileHasher, HashesFileAfterFileWithOneBuffer) {
  const TempTree tree;
  FileHasher hasher;
  // The temporary InDirectory lives to the end of the full expression, so its descriptor is still
  // open while hash runs.
  const FileDigest abc = InDirectory(tree.write("abc", "abc")).hash(hasher);
  const FileDigest empty = InDirectory(tree.write("empty", "")).hash(hasher);
  ASSERT_EQ(abc.outcome, HashOutcome::kDone);
  EXPECT_EQ(toHex(abc.sha256), kAbcDigest);
  EXPECT_EQ(abc.bytes, 3U);
  ASSERT_EQ(empty.outcome, HashOutcome::kDone);
  EXPECT_EQ(toHex(empty.sha256), kEmptyDigest);
  // A big file after them: a buffer left over from a smaller one is fine.
  const std::string big(3 << 20, 'z');
  const FileDigest bigDigest = InDirectory(tree.write("big", big)).hash(hasher);
  EXPECT_EQ(bigDigest.bytes, big.size());
}

// The buffer's size is the chunk: each read fills it, the last one holds
// what is left, and the digest is the one of the whole file.
TEST(FileHasher, ReadsInChunksOfItsBuffersSize) {
  const TempTree tree;
  FileHasher hasher(10);
  std::vector<std::uintmax_t> seen;
  const FileDigest digest = InDirectory(tree.write("f", "abcdefghijklmnopqrstuvwxy"))
                                .hash(hasher, [&](std::uintmax_t bytesSoFar) {
                                  seen.push_back(bytesSoFar);
                                  return true;
                                });
  ASSERT_EQ(digest.outcome, HashOutcome::kDone);
  EXPECT_EQ(toHex(digest.sha256),
            "69b980549d5045969285133df773ae91ddd5d0e5c73dc8ee959b2eb223bc5fbb");
  // The callback gets the running total, not the chunk's size: 25 bytes in chunks of 10 give 10,
  // 20 and 25.
  EXPECT_EQ(seen, (std::vector<std::uintmax_t>{10, 20, 25}));
  EXPECT_THROW(FileHasher(0), std::invalid_argument);
}

// On the stamp the file had when last looked at: a digest only while that
// stamp still holds, else kChanged, whatever took the file's place.
TEST(FileHasher, TrustsAKnownStampOnlyWhileItHolds) {
  const TempTree tree;
  FileHasher hasher;
  const std::filesystem::path path = tree.write("abc", "abc");
  const InDirectory file(path);
  FileStamp known;
  std::string reason;
  ASSERT_TRUE(file.stamp(known, reason)) << reason;
  const FileDigest onKnown = file.hash(hasher, kGoOn, &known);
  ASSERT_EQ(onKnown.outcome, HashOutcome::kDone);
  EXPECT_EQ(toHex(onKnown.sha256), kAbcDigest);
  EXPECT_EQ(onKnown.stamp, known);

  // The first four cases falsify the stamp and leave the file alone; the last two keep the stamp
  // and replace the file. Their order counts: a replaced file stays replaced for what follows, and
  // the check after the loop needs the directory to come last.
  const struct {
    const char* name;
    std::function<void(FileStamp&)> stale;  // what the known stamp gets wrong
    std::function<void()> replace;          // or what happens to the file
  } kCases[] = {
      {"older time", [](FileStamp& s) { s.modifiedNs ^= 1; }, [] {}},
      {"smaller size", [](FileStamp& s) { s.bytes = 2; }, [] {}},
      {"larger size", [](FileStamp& s) { s.bytes = 4; }, [] {}},
      {"another inode", [](FileStamp& s) { s.inode += 1; }, [] {}},
      {"now a FIFO", [](FileStamp&) {},
       [&] {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"now a directory", [](FileStamp&) {},
       [&] {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one case's error does not carry over to the next.
    FileStamp stale = known;
    c.stale(stale);
    c.replace();
    const FileDigest digest = file.hash(hasher, kGoOn, &stale);
    EXPECT_EQ(digest.outcome, HashOutcome::kChanged);
    EXPECT_EQ(digest.sha256, Sha256{});
  }
  // Without a known stamp, the file's fate is told.
  EXPECT_EQ(file.hash(hasher).reason, "became a directory after the scan");
}

TEST(FileHasher, FailsAtOnceOnAFifoWithNoWriter) {
  const TempTree tree;
  const std::filesystem::path fifo = tree.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileHasher hasher;
  // An ordinary open of a FIFO for reading waits until a writer comes, and none does here; hence
  // the bound on the time.
  const auto start = std::chrono::steady_clock::now();
  const FileDigest digest = InDirectory(fifo).hash(hasher);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(digest.outcome, HashOutcome::kFailed);
  EXPECT_EQ(digest.reason, "became a FIFO after the scan");
}

TEST(FileHasher, NeverReadsThroughALinkThatTookAFilesPlace) {
  const TempTree tree;
  tree.write("target", "abc");
  // The link leads to a readable file, so following it would give the digest of "abc" instead of a
  // failure.
  std::filesystem::create_symlink("target", tree.root() / "link");
  FileHasher hasher;
  const FileDigest digest = InDirectory(tree.root() / "link").hash(hasher);
  EXPECT_EQ(digest.outcome, HashOutcome::kFailed);
  EXPECT_EQ(digest.reason, "became a symbolic link after the scan");
  FileStamp stamp;
  std::string reason;
  EXPECT_FALSE(InDirectory(tree.root() / "link").stamp(stamp, reason));
  EXPECT_EQ(reason, "became a symbolic link");
}

TEST(FileHasher, NamesTheErrorOfAMissingFile) {
  const TempTree tree;
  FileHasher hasher;
  const FileDigest digest = InDirectory(tree.root() / "missing").hash(hasher);
  EXPECT_EQ(digest.outcome, HashOutcome::kFailed);
  EXPECT_EQ(digest.reason, "No such file or directory");
}

// A change made to the file after its first chunk was read.
struct ChangeCase {
  const char* name;
  void (*change)(const std::filesystem::path& path);
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

void appendTo(const std::filesystem::path& path) {
  // The stream is a temporary, flushed and closed at the end of the statement, so the file has
  // grown when the function returns.
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1 << 20, 'b');
}
void truncateTo1MiB(const std::filesystem::path& path) {
  std::filesystem::resize_file(path, std::uintmax_t{1} << 20);
}
void overwriteInPlace(const std::filesystem::path& path) {
  // Opening for both reading and writing keeps the content. The 1 KiB written at 3 MiB lies within
  // the 8 MiB file, so its size stays the same and cannot give the change away.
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
  const InDirectory file(path);
  const FileDigest digest = file.hash(hasher, [&](std::uintmax_t) {
    // The change is made once, after the first chunk; later chunks find the file at rest.
    if (chunks++ == 0) GetParam().change(path);
    return true;
  });
  EXPECT_EQ(digest.outcome, HashOutcome::kChanged);
  EXPECT_EQ(digest.reason, "file changed as we read it");
  EXPECT_EQ(digest.sha256, Sha256{});
  // Once it holds still, it hashes.
  const FileDigest again = file.hash(hasher);
  EXPECT_EQ(again.outcome, HashOutcome::kDone);
  // The second hash covers the file as it is now: 9 MiB when grown, 1 MiB when truncated, 8 MiB
  // when overwritten.
  EXPECT_EQ(again.bytes, std::filesystem::file_size(path));
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedWhileRead,
                         ::testing::Values(ChangeCase{"Grown", appendTo},
                                           ChangeCase{"Truncated", truncateTo1MiB},
                                           ChangeCase{"OverwrittenInPlace", overwriteInPlace}),
                         CaseName());

// A file that grows by more than it is read in every chunk still ends: the
// read stops at the size the file had at open.
TEST(FileHasher, EndsOnAFileThatGrowsFasterThanItIsRead) {
  const TempTree tree;
  const std::filesystem::path path = tree.write("growing", std::string(1 << 20, 'a'));
  FileHasher hasher(std::size_t{256} << 10);  // four chunks, then the read past the end
  int chunks = 0;
  const FileDigest digest = InDirectory(path).hash(hasher, [&](std::uintmax_t) {
    appendTo(path);
    // The cap ends the test even if the read were to follow the growing file, which gains 1 MiB
    // for every 256 KiB read.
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
  const FileDigest digest =
      InDirectory(tree.write("big", std::string(4 << 20, 'q'))).hash(hasher, [&](std::uintmax_t) {
        // The first call compares 1 < 2 and goes on, the second 2 < 2 and stops. The file has to
        // be longer than one chunk for a second call to come.
        return ++chunks < 2;
      });
  EXPECT_EQ(digest.outcome, HashOutcome::kStopped);
  EXPECT_EQ(chunks, 2);
}

TEST(FileStamp, TellsATouchedFileApart) {
  const TempTree tree;
  const std::filesystem::path path = tree.write("f", "abc");
  FileStamp before;
  FileStamp after;
  std::string reason;
  ASSERT_TRUE(InDirectory(path).stamp(before, reason));
  ASSERT_TRUE(InDirectory(path).stamp(after, reason));
  EXPECT_EQ(before, after);
  // Only the modification time moves, by an hour; the three bytes stay as they were.
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  ASSERT_TRUE(InDirectory(path).stamp(after, reason));
  EXPECT_NE(before, after);
  // For the tree's root, InDirectory opens the directory above it and names the root itself, so
  // the stamp meets a directory.
  EXPECT_FALSE(InDirectory(tree.root()).stamp(after, reason));
  EXPECT_EQ(reason, "became a directory");
}

}  // namespace
}  // namespace demo
