// SPDX-License-Identifier: MIT
// The handlers installSignalHandlers() puts in place, in children of their
// own (a stop, an ending signal) and in this process (a resize, the one
// view at a time that may install them).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>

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

// Reads the pipe onto text until done(text), its end, or a minute (a
// bound for a fault); waitMs is how long each poll waits for more: 0 reads
// only what is there.
template <class Done>
void readPipe(int fd, std::string& text, Done done, int waitMs = 1000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  char buffer[4096];
  while (!done(text) && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, waitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0 || (polled == 0 && waitMs == 0)) return;
    if (polled == 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Until part has come.
void readUntil(int fd, std::string& text, const std::string& part, std::size_t from = 0) {
  readPipe(fd, text, [&](const std::string& read) {
    return read.size() >= from && read.find(part, from) != std::string::npos;
  });
}

// What a stopped child wrote: all there is in the pipe.
void readWhatIsThere(int fd, std::string& text) {
  readPipe(
      fd, text, [](const std::string&) { return false; }, 0);
}

// What a child wrote until it ended, which closed the pipe.
void readToTheEnd(int fd, std::string& text) {
  readPipe(fd, text, [](const std::string&) { return false; });
}

// A child in a process group of its own (a stop of an orphaned group is
// discarded) that draws the sample chain on a pipe with every handler
// installed, then runs then(); the parent reads the pipe, and may let the
// child go on with letTheChildGoOn().
class ChildView : public testing::Test {
 protected:
  template <class Then>
  void startChild(Then then) {
    ASSERT_EQ(pipe(ends_), 0);
    ASSERT_EQ(pipe(goOn_), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(ends_[0]);
      close(goOn_[1]);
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
    close(goOn_[0]);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(ends_[0]);
    close(goOn_[1]);
  }

  // In the child: waits until the parent lets it go on.  A handler that
  // interrupts the read does not end the wait.
  void waitForTheParent() {
    char byte = 0;
    while (read(goOn_[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void letTheChildGoOn() { ASSERT_EQ(write(goOn_[1], "g", 1), 1); }

  int ends_[2] = {-1, -1};
  int goOn_[2] = {-1, -1};
  pid_t child_ = -1;
};

TEST_F(ChildView, CtrlZShowsTheCursorStopsAndAfterContinueTheFrameIsDrawnAgainBelow) {
  if (VORPA_UNDER_VALGRIND()) {
    GTEST_SKIP() << "valgrind does not stop a process on SIGTSTP's default action";
  }
  startChild([this](View&) { waitForTheParent(); });
  std::string text;
  readUntil(ends_[0], text, "1 pending\n");
  ASSERT_NE(text.find("1 pending\n"), std::string::npos) << text;
  // Ctrl-Z: the terminal's SIGTSTP to the child's group.
  kill(-child_, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, WUNTRACED), child_);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  readWhatIsThere(ends_[0], text);
  const std::string stopped = text;
  EXPECT_EQ(stopped.rfind(kHide, 0), 0U);
  EXPECT_TRUE(endsWith(stopped, "1 pending\n" + kShow));

  kill(child_, SIGCONT);
  readUntil(ends_[0], text, "1 pending\n", stopped.size());
  letTheChildGoOn();
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  readToTheEnd(ends_[0], text);
  const std::string continued = text.substr(stopped.size());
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
  readUntil(ends_[0], text, "1 pending\n");
  ASSERT_NE(text.find("1 pending\n"), std::string::npos) << text;
  kill(child_, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam());
  readToTheEnd(ends_[0], text);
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

// SIGWINCH at the same width: the next frame scrolls the screen away and
// draws again from the top, as it does for a resize; no other frame
// scrolls away.
TEST(InstallSignalHandlers, AResizeSignalRedrawsTheFrame) {
  if (const std::string why = tests::whyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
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
  const std::string away = "\x1b[30B\r" + std::string(30, '\n') + "\x1b[H";
  ASSERT_EQ(terminal.settled().find(away), std::string::npos);
  raise(SIGWINCH);
  EXPECT_TRUE(terminal.waitFor([&](const std::string& text) {
    const std::size_t at = text.find(away);
    return at != std::string::npos && text.find("1 pending\n", at) != std::string::npos;
  })) << terminal.text();
  view.stop();
}

}  // namespace
}  // namespace term
}  // namespace vorpa
