// SPDX-License-Identifier: MIT
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "case_name.h"
#include "child_process.h"

namespace demo {
namespace {

// Descriptors a child closes before it calls openClosedStandardDescriptors.
class ClosedAtStartTest : public testing::TestWithParam<int> {};

// Each closed one is /dev/null afterwards, the open ones are left as they
// were, and the next file opened gets a descriptor above 2.
TEST_P(ClosedAtStartTest, AreOpenedOnDevNullAndNoFileLandsOnThem) {
  const int closed = GetParam();
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  const int answer = exitStatusInChild([closed, &null] {
    // A pipe on every descriptor left open, so that /dev/null there would
    // be a fault.
    int ends[2];
    if (pipe(ends) != 0) return 100;
    for (int fd = 0; fd <= 2; ++fd) {
      if ((closed & (1 << fd)) != 0) {
        close(fd);
      } else if (dup2(ends[1], fd) < 0) {
        return 101;
      }
    }
    close(ends[0]);
    close(ends[1]);
    if (openClosedStandardDescriptors() != closed) return 102;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat seen {};
      if (fstat(fd, &seen) != 0) return 103;
      const bool isNull = S_ISCHR(seen.st_mode) && seen.st_rdev == null.st_rdev;
      if (isNull != ((closed & (1 << fd)) != 0)) return 104;
    }
    const int next = open("/dev/null", O_RDONLY);
    return next > 2 ? 0 : 105;
  });
  EXPECT_EQ(answer, 0);
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedAtStartTest,
                         testing::Values(0, 1 << 0, 1 << 1, 1 << 2, (1 << 1) | (1 << 2), 7));

// What exitStatusAfterClosing wrote on its errors stream.
std::string closeAndReport(std::FILE* out, int status, int& result) {
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) return "no tmpfile";
  result = exitStatusAfterClosing(out, status, errors);
  std::rewind(errors);
  std::string text;
  for (int c = std::fgetc(errors); c != EOF; c = std::fgetc(errors)) text += static_cast<char>(c);
  std::fclose(errors);
  return text;
}

constexpr const char* kNoSpace = "vorpa-demo: write error: No space left on device\n";

struct FullCase {
  const char* name;
  int lines;       // of 64 bytes each, written as the summary writes its rows
  int blockBytes;  // then one block of these; 0 for none
  int status;
  int expected;
  const char* message;
};

void PrintTo(const FullCase& c, std::ostream* out) { *out << c.name; }

class DevFullTest : public testing::TestWithParam<FullCase> {};

// A summary that did not get out: reported, and a run that had succeeded
// fails; a signal's status stands.  The reason is known when the close
// still had bytes to write, as it does after rows that passed the buffer;
// a single write that failed leaves nothing to close, and stdio keeps no
// reason for it.
TEST_P(DevFullTest, IsAWriteError) {
  const FullCase& c = GetParam();
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  const std::string row(63, 'x');
  for (int i = 0; i < c.lines; ++i) std::fprintf(out, "%s\n", row.c_str());
  if (c.blockBytes > 0)
    std::fputs(std::string(static_cast<std::size_t>(c.blockBytes), 'x').c_str(), out);
  int result = -1;
  EXPECT_EQ(closeAndReport(out, c.status, result), c.message);
  EXPECT_EQ(result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DevFullTest,
                         testing::Values(FullCase{"BufferedUntilClose", 2, 0, 0, 1, kNoSpace},
                                         FullCase{"RowsPastTheBuffer", 1000, 0, 0, 1, kNoSpace},
                                         FullCase{"AfterEntryFailures", 2, 0, 1, 1, kNoSpace},
                                         FullCase{"Interrupted", 2, 0, 130, 130, kNoSpace},
                                         FullCase{"ReasonLost", 0, 1 << 16, 0, 1,
                                                  "vorpa-demo: write error\n"}),
                         CaseName());

TEST(ExitStatusAfterClosing, EverythingWrittenKeepsTheStatus) {
  for (const int status : {0, 1, 2, 130}) {
    std::FILE* out = std::fopen("/dev/null", "w");
    ASSERT_NE(out, nullptr);
    std::fputs("summary\n", out);
    int result = -1;
    EXPECT_EQ(closeAndReport(out, status, result), "");
    EXPECT_EQ(result, status);
  }
}

// A reader that went away: 141 and no message, as death by SIGPIPE would
// be; an earlier signal's status stands.
TEST(ExitStatusAfterClosing, ABrokenPipeIsSigpipeQuietly) {
  // Here SIGPIPE is ignored, so the write fails with EPIPE only.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  for (const auto& [status, expected] : {std::pair{0, 141}, {1, 141}, {130, 130}}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::FILE* out = fdopen(ends[1], "w");
    ASSERT_NE(out, nullptr);
    std::fputs("summary\n", out);
    int result = -1;
    EXPECT_EQ(closeAndReport(out, status, result), "");
    EXPECT_EQ(result, expected) << "status " << status;
  }
  sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace demo
