/*
 * Exercises FileHasher and stampOf on real files: digests and byte counts, a file that grows while
 * it is read, a stop on request, and entries that are not regular files. InDirectory opens the
 * parent directory and passes its descriptor and the bare name on, so the tests reach their
 * entries that way. Most expected failure reasons are compared as whole strings, so rewording a
 * message breaks these tests.
 */
#include "sha256_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "temp_tree.h"

namespace demo {
namespace {

const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const auto kGoOn = [](std::uintmax_t) { return true; };

// The job reaches a file through its directory's descriptor: so do these.
class InDirectory {
 public:
  // A path such as dir/abc is split into an open descriptor for dir and the name "abc". The entry
  // itself is not opened here, so it may be missing, a link or a FIFO.
  explicit InDirectory(const std::filesystem::path& path)
      : fd_(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        name_(path.filename().string()) {}
  ~InDirectory() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor, and the second destructor would close it again.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

  FileDigest hash(FileHasher& hasher,
                  const std::function<bool(std::uintmax_t)>& afterChunk = kGoOn) const {
    return hasher.hash(fd_, name_, afterChunk);
  }
  bool stamp(FileStamp& stamp, std::string& reason) const {
    return stampOf(fd_, name_, stamp, reason);
  }

 private:
  int fd_;
  std::string name_;
};

TEST(FileHasher, HashesFileAfterFileWithOneBuffer) {
  const TempTree tree;
  FileHasher hasher;
  // The temporary InDirectory lives to the end of the full expression, so its descriptor stays
  // open throughout hash().
  const FileDigest abc = InDirectory(tree.write("abc", "abc")).hash(hasher);
  // The empty file comes right after "abc" on the same hasher: bytes or digest state carried over
  // from the first file would change this digest.
  const FileDigest empty = InDirectory(tree.write("empty", "")).hash(hasher);
  ASSERT_EQ(abc.outcome, HashOutcome::kDone);
  EXPECT_EQ(abc.hex, kAbcDigest);
  EXPECT_EQ(abc.bytes, 3U);
  ASSERT_EQ(empty.outcome, HashOutcome::kDone);
  EXPECT_EQ(empty.hex, kEmptyDigest);
  // A big file after them: a buffer left over from a smaller one is fine.
  const std::string big(3 << 20, 'z');
  const FileDigest bigDigest = InDirectory(tree.write("big", big)).hash(hasher);
  EXPECT_EQ(bigDigest.bytes, big.size());
}

// A plain open of a FIFO for reading waits until a writer appears. There is none here, so coming
// back within a second shows that hash() did not wait.
TEST(FileHasher, FailsAtOnceOnAFifoWithNoWriter) {
  const TempTree tree;
  const std::filesystem::path fifo = tree.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileHasher hasher;
  const auto start = std::chrono::steady_clock::now();
  const FileDigest digest = InDirectory(fifo).hash(hasher);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(digest.outcome, HashOutcome::kFailed);
  EXPECT_EQ(digest.reason, "became a FIFO after the scan");
}

TEST(FileHasher, NeverReadsThroughALinkThatTookAFilesPlace) {
  const TempTree tree;
  // The target is a readable file, so following the link would give kDone and the digest of "abc"
  // instead of a failure.
  tree.write("target", "abc");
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

TEST(FileHasher, HashesAGrowingFileToItsEnd) {
  const TempTree tree;
  const std::filesystem::path path = tree.write("growing", std::string(1 << 20, 'a'));
  // 1 MiB at the start plus the 4 MiB appended during the read.
  const std::uintmax_t grownTo = std::uintmax_t{5} << 20;
  FileHasher hasher;
  bool grown = false;
  const FileDigest digest = InDirectory(path).hash(hasher, [&](std::uintmax_t) {
    if (!grown) {
      // The stream is a temporary, closed at the end of this statement, so all the new bytes are
      // in the file before hashing goes on. The flag keeps later chunks from appending again,
      // which would keep the file growing.
      std::ofstream(path, std::ios::binary | std::ios::app) << std::string(4 << 20, 'b');
      grown = true;
    }
    return true;
  });
  ASSERT_EQ(digest.outcome, HashOutcome::kDone);
  EXPECT_EQ(digest.bytes, grownTo);
  // The stamp has to give the grown size as well, not the 1 MiB the file had when hashing began.
  EXPECT_EQ(digest.stamp.bytes, grownTo);
}

TEST(FileHasher, StopsWhenAsked) {
  const TempTree tree;
  FileHasher hasher;
  int chunks = 0;
  const FileDigest digest =
      InDirectory(tree.write("big", std::string(4 << 20, 'q'))).hash(hasher, [&](std::uintmax_t) {
        // The first chunk answers true and the second false, as 2 < 2 does not hold. This needs a
        // file of more than one chunk, and the final count of 2 shows that no call follows a
        // refusal.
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
  // Only the time is moved, by an hour, far more than a file system's time resolution; the bytes
  // and the size stay the same, so the stamps can't differ by size.
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  ASSERT_TRUE(InDirectory(path).stamp(after, reason));
  EXPECT_NE(before, after);
  // The tree's root is itself an entry of its parent directory, so stamping it tests the refusal
  // of a directory.
  EXPECT_FALSE(InDirectory(tree.root()).stamp(after, reason));
  EXPECT_EQ(reason, "became a directory");
}

}  // namespace
}  // namespace demo
