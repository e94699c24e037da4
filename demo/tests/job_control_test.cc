// SPDX-License-Identifier: MIT
#include "view/job_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "view/terminal_io.h"

namespace demo {
namespace {

// What the child has written to the pipe within a second.
std::string readFor(int fd, std::size_t bytes) {
  std::string text;
  char buffer[64];
  pollfd ready{fd, POLLIN, 0};
  while (text.size() < bytes && poll(&ready, 1, 1000) == 1) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// A child in a process group of its own (a stop of an orphaned group is
// discarded) with a pipe as its "terminal": Ctrl-Z shows the cursor and
// then stops the child as SIGTSTP's default action would; SIGCONT hides
// the cursor again and counts.
TEST(JobControl, StopShowsTheCursorAndContinueHidesItAgain) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    setpgid(0, 0);
    catchStopAndContinue();
    setHiddenCursorTerminal(ends[1]);
    const unsigned before = continuedCount();
    raise(SIGTSTP);
    _exit(continuedCount() == before + 1 ? 0 : 1);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  EXPECT_EQ(readFor(ends[0], 6), kShowCursor);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string after = readFor(ends[0], 12);
  EXPECT_NE(after.find(kHideCursor), std::string::npos) << after.size();
  EXPECT_EQ(after.find(kShowCursor), std::string::npos);
  close(ends[0]);
}

}  // namespace
}  // namespace demo
