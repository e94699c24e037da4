// SPDX-License-Identifier: MIT
// The handlers installSignalHandlers() puts in place, in children of their
// own (a stop, an ending signal) and in this process (a resize, the one
// view at a time that may install them).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "captured_output.h"
#include "live_screen.h"
#include "sample_chain.h"
#include "vorpa/term.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VORPA_UNDER_VALGRIND() RUNNING_ON_VALGRIND
#else
#define VORPA_UNDER_VALGRIND() 0
#endif

namespace vorpa {
namespace term {
namespace {

const std::string kHide(kHideCursor);
const std::string kShow(kShowCursor);

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What is in the pipe until nothing more comes for a fifth of a second.
std::string readWhileItComes(int fd) {
  std::string text;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 200) == 1) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// A child in a process group of its own (a stop of an orphaned group is
// discarded) that draws the sample chain on a pipe with every handler
// installed, then runs then(); the parent reads the pipe.
class ChildView : public testing::Test {
 protected:
  template <class Then>
  void startChild(Then then) {
    ASSERT_EQ(pipe(ends_), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(ends_[0]);
      setpgid(0, 0);
      snapshot::testing::SampleChain chain;
      std::mutex mutex;
      ViewOptions options;
      options.fd = ends_[1];
      options.mode = Mode::kLive;
      View view(mutex, chain.registry, snapshot::testing::sampleDescriber(), options);
      if (!view.installSignalHandlers()) _exit(2);
      view.start();
      then(view);
      view.stop();
      _exit(0);
    }
    close(ends_[1]);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(ends_[0]);
  }

  int ends_[2] = {-1, -1};
  pid_t child_ = -1;
};

TEST_F(ChildView, CtrlZShowsTheCursorStopsAndAfterContinueTheFrameIsDrawnAgainBelow) {
  if (VORPA_UNDER_VALGRIND()) {
    GTEST_SKIP() << "valgrind does not stop a process on SIGTSTP's default action";
  }
  startChild([](View&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    raise(SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, WUNTRACED), child_);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  const std::string stopped = readWhileItComes(ends_[0]);
  EXPECT_EQ(stopped.rfind(kHide, 0), 0U);
  EXPECT_TRUE(endsWith(stopped, "1 pending\n" + kShow));

  kill(child_, SIGCONT);
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string continued = readWhileItComes(ends_[0]);
  // Hidden again, and the whole frame drawn where the cursor is: the shell
  // wrote below the last one meanwhile.
  EXPECT_EQ(continued.rfind(kHide + "scan", 0), 0U);
  EXPECT_TRUE(endsWith(continued, kShow));
}

class EndingSignal : public ChildView, public testing::WithParamInterface<int> {};

TEST_P(EndingSignal, ShowsTheCursorAndEndsTheProcessByTheSignal) {
  startChild([](View&) {
    while (true) pause();
  });
  std::string text;
  for (int i = 0; i < 50 && text.find("1 pending\n") == std::string::npos; ++i) {
    text += readWhileItComes(ends_[0]);
  }
  ASSERT_NE(text.find("1 pending\n"), std::string::npos);
  kill(child_, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam());
  text += readWhileItComes(ends_[0]);
  EXPECT_TRUE(endsWith(text, kShow));
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, EndingSignal, testing::Values(SIGINT, SIGTERM));

TEST(InstallSignalHandlers, OneViewAtATimeAndTheOldActionsComeBack) {
  struct sigaction before {};
  sigaction(SIGWINCH, nullptr, &before);
  View other([] { return snapshot::Snapshot(); }, {});
  {
    View first([] { return snapshot::Snapshot(); }, {});
    ASSERT_TRUE(first.installSignalHandlers(kResizeSignal));
    EXPECT_FALSE(first.installSignalHandlers(kResizeSignal));
    EXPECT_FALSE(other.installSignalHandlers(kResizeSignal));
    struct sigaction during {};
    sigaction(SIGWINCH, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  sigaction(SIGWINCH, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_TRUE(other.installSignalHandlers(kResizeSignal));
  View started([] { return snapshot::Snapshot(); }, {});
  started.start();
  EXPECT_FALSE(started.installSignalHandlers());
  started.stop();
}

// Nothing changes, so nothing is drawn, until SIGWINCH asks for a frame.
TEST(InstallSignalHandlers, AResizeSignalRedrawsTheFrame) {
  tests::CapturedOutput terminal(tests::CapturedOutput::kTerminal, 100, 30);
  snapshot::testing::SampleChain chain;
  std::mutex mutex;
  ViewOptions options;
  options.fd = terminal.fd();
  options.mode = Mode::kLive;
  View view(mutex, chain.registry, snapshot::testing::sampleDescriber(), options);
  ASSERT_TRUE(view.installSignalHandlers(kResizeSignal));
  view.start();
  ASSERT_TRUE(terminal.waitForPart("1 pending\n"));
  const std::string still = terminal.settled();
  raise(SIGWINCH);
  EXPECT_TRUE(
      terminal.waitFor([&](const std::string& text) { return text.size() > still.size(); }));
  view.stop();
  EXPECT_EQ(tests::countOf(terminal.settled().substr(still.size()), "1 pending\n"), 2U);
}

}  // namespace
}  // namespace term
}  // namespace vorpa
