// SPDX-License-Identifier: MIT
#include "vorpa/term.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "captured_output.h"
#include "live_screen.h"
#include "sample_chain.h"
#include "terminal_text.h"
#include "vorpa/snapshot/text_columns.h"
#include "vorpa/snapshot/visible_text.h"

namespace vorpa {
namespace term {

using snapshot::textColumns;
using snapshot::visibleText;

namespace {

using tests::CapturedOutput;
using tests::countOf;

const std::string kHide(kHideCursor);
const std::string kShow(kShowCursor);

// The size is compared first because the subtraction is unsigned: with a text of 3 bytes and an
// end of 6 it would wrap, and compare() would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A view of the sample chain (scan finished, hash and file running, one
// pending, hostile texts) drawn on a pipe as if it were a terminal.
class LiveViewTest : public testing::Test {
 protected:
  // The live mode has to be asked for, since the output is a pipe and Mode::kAuto gives a plain
  // view on one.
  ViewOptions options(Mode mode = Mode::kLive) {
    ViewOptions given;
    given.fd = output_.fd();
    given.mode = mode;
    return given;
  }
  // The count of pending phases is the last line of a frame, so once it has arrived the frame is
  // complete.
  bool firstFrameDrawn() { return output_.waitForPart("1 pending\n"); }

  // The chain's snapshot, once the gate lets it through.
  View::SnapshotSource gatedSource() {
    return [this] {
      {
        std::unique_lock<std::mutex> hold(gateMutex_);
        waiting_ = true;
        gateChanged_.notify_all();
        gateChanged_.wait(hold, [this] { return !closed_; });
        waiting_ = false;
      }
      return snapshot::takeSnapshot(mutex_, chain_.registry);
    };
  }
  // Runs act while the view's next frame waits at the gate, then lets that
  // frame go, with a change to draw.  The frame a signal's hook meets on
  // its way is drawn then, not at a moment of its own.
  void whileAFrameWaits(const std::function<void()>& act) {
    std::unique_lock<std::mutex> hold(gateMutex_);
    closed_ = true;
    gateChanged_.wait(hold, [this] { return waiting_; });
    act();
    {
      const std::lock_guard<std::mutex> chainHeld(mutex_);
      chain_.hash->setNumProcessed(300);
    }
    closed_ = false;
    gateChanged_.notify_all();
  }

  // A view made in a test body is destroyed before these members, so the descriptor, the chain and
  // the mutex it was given outlive it.
  CapturedOutput output_{CapturedOutput::kPipe};
  snapshot::testing::SampleChain chain_;
  std::mutex mutex_;

 private:
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  bool closed_ = false;
  bool waiting_ = false;
};

TEST_F(LiveViewTest, HidesTheCursorWhileItDrawsAndStopLeavesTheLastFrameWithTheCursorShown) {
  View view(mutex_, chain_.registry, snapshot::testing::sampleDescriber(), options());
  EXPECT_EQ(view.kind(), TerminalKind::kLive);
  view.start();
  ASSERT_TRUE(firstFrameDrawn());
  {
    // The view was given this same mutex to take its snapshots under, so the test must hold it
    // while it changes the chain. The block ends the hold before stop(), which takes one more
    // snapshot for the last frame.
    const std::lock_guard<std::mutex> hold(mutex_);
    chain_.hash->setNumProcessed(1000);
    chain_.hash->setPhaseStatus(Vp_Phase::kStatus4);
  }
  view.stop();
  // A second stop() must write nothing: the count of kShow below would be 2 if it showed the
  // cursor again.
  view.stop();
  const std::string text = output_.settled();
  // rfind() with position 0 can match only at the start, so this asks whether the text begins with
  // kHide.
  EXPECT_EQ(text.rfind(kHide, 0), 0U);
  EXPECT_EQ(countOf(text, kHide), 1U);
  EXPECT_EQ(countOf(text, kShow), 1U);
  ASSERT_TRUE(endsWith(text, kShow));
  // The last frame: hash has ended, and its line says so.
  const std::string last = text.substr(text.rfind("\x1b[J") + 3);
  EXPECT_TRUE(std::regex_search(last, std::regex(R"(\nhash +finished +1000\.0 KiB)"))) << last;
  // Searched in the whole text and not in the last frame alone, so a bar in an earlier frame is
  // enough.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n {2}file +\[#+\.+\] +25%)")));
  // The current text, escaped as everything else.
  EXPECT_TRUE(tests::contains(text, "<img src=x onerror=alert(1)>"));
}

// The chain may be gone by then: the destructor reads nothing of it.
TEST_F(LiveViewTest, TheDestructorShowsTheCursorAndTakesNoSnapshot) {
  // Both are atomic because the source may be called on another thread than the one that sets and
  // reads them here.
  std::atomic<bool> gone{false};
  std::atomic<int> readAfter{0};
  {
    ViewOptions slow = options();
    // With a period of a minute no frame falls due between the first one and the end of the block,
    // so a call counted after gone is set would come from the destructor.
    slow.period = std::chrono::seconds(60);
    View view(
        [&] {
          if (gone) ++readAfter;
          return snapshot::takeSnapshot(mutex_, chain_.registry);
        },
        snapshot::testing::sampleDescriber(), slow);
    view.start();
    ASSERT_TRUE(firstFrameDrawn());
    // Set as the last statement of the block, so the view is destroyed with it already true.
    gone = true;
  }
  EXPECT_EQ(readAfter.load(), 0);
  EXPECT_TRUE(endsWith(output_.settled(), kShow));
}

// Nothing calls stop() here: the throw leaves the block, and the view's destructor alone has to
// show the cursor.
TEST_F(LiveViewTest, AnExceptionThatUnwindsTheViewShowsTheCursor) {
  EXPECT_THROW(
      {
        View view(mutex_, chain_.registry, snapshot::testing::sampleDescriber(), options());
        view.start();
        ASSERT_TRUE(firstFrameDrawn());
        throw std::runtime_error("the host failed");
      },
      std::runtime_error);
  EXPECT_TRUE(endsWith(output_.settled(), kShow));
}

TEST_F(LiveViewTest, ASourceThatThrowsLeavesTheFrameOutAndStopStillShowsTheCursor) {
  std::atomic<bool> fail{false};
  View view(
      [&] {
        // Throws in place of a snapshot once fail is set, which is after the first frame has been
        // drawn from a good one.
        if (fail) throw std::bad_alloc();
        return snapshot::takeSnapshot(mutex_, chain_.registry);
      },
      snapshot::testing::sampleDescriber(), options());
  view.start();
  ASSERT_TRUE(firstFrameDrawn());
  fail = true;
  view.stop();
  const std::string text = output_.settled();
  // stop() would draw a last frame, but its snapshot throws. What remains is the end of the
  // earlier frame, followed directly by the cursor being shown, and the exception does not reach
  // the caller of stop().
  EXPECT_TRUE(endsWith(text, "1 pending\n" + kShow)) << visibleText(text);
}

TEST_F(LiveViewTest, PrintlnPutsItsLinesAboveTheBarsWhole) {
  View view(mutex_, chain_.registry, snapshot::testing::sampleDescriber(), options());
  // Before start() the text goes out at once, with no cursor hidden yet. Its own newline is not
  // doubled.
  view.println("before\n");
  view.start();
  ASSERT_TRUE(firstFrameDrawn());
  // The escape byte is spelled out while the newline inside stays a line break, and a newline is
  // added after "second". The region to clear has four rows (scan, hash, file and the pending
  // count), hence the 4 in the expression below.
  view.println("note: a\x1b[2J.bin\nsecond");
  ASSERT_TRUE(output_.waitForPart("second\n"));
  view.stop();
  // After stop() there is no region left to clear or redraw, so the line simply follows the shown
  // cursor.
  view.println("after");
  const std::string text = output_.settled();
  EXPECT_EQ(text.rfind("before\n" + kHide, 0), 0U) << visibleText(text);
  // Cleared from the region's top, the lines, the region again.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\x1b\\[4A\r\x1b\\[Jnote: a\\\\x1b\\[2J\\.bin\nsecond\nscan +finished")))
      << visibleText(text);
  EXPECT_TRUE(endsWith(text, kShow + "after\n"));
}

// A frame on its way when the stop comes is drawn, and shows the cursor
// again after it.
bool shownAfterTheFrameOnItsWay(const std::string& text) {
  return countOf(text, kShow) == 2 && endsWith(text, kShow);
}

TEST_F(LiveViewTest, SuspendShowsTheCursorAndContinueDrawsTheWholeFrameBelow) {
  View view(gatedSource(), snapshot::testing::sampleDescriber(), options());
  view.start();
  ASSERT_TRUE(firstFrameDrawn());
  whileAFrameWaits([&] { view.onSuspend(); });
  ASSERT_TRUE(output_.waitFor(shownAfterTheFrameOnItsWay)) << visibleText(output_.text());
  const std::size_t stopped = output_.settled().size();
  // While suspended nothing is drawn, though the chain changes: three of
  // the view's periods to show it.
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    chain_.file->setNumProcessed(20);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(output_.settled().size(), stopped);
  view.onContinue();
  ASSERT_TRUE(output_.waitForPart("50%"));
  const std::string after = output_.text().substr(stopped);
  // The cursor hidden again, and the frame drawn where the cursor is, not
  // over what the shell wrote.
  EXPECT_EQ(after.rfind(kHide + "scan", 0), 0U) << visibleText(after);
  view.stop();
}

TEST_F(LiveViewTest, AfterTerminateNothingIsDrawn) {
  View view(gatedSource(), snapshot::testing::sampleDescriber(), options());
  view.start();
  ASSERT_TRUE(firstFrameDrawn());
  whileAFrameWaits([&] { view.onTerminate(); });
  ASSERT_TRUE(output_.waitFor(shownAfterTheFrameOnItsWay)) << visibleText(output_.text());
  const std::string shown = output_.settled();
  view.stop();
  EXPECT_EQ(output_.settled(), shown);
}

TEST_F(LiveViewTest, APlainViewWritesLinesWithNoEscapeByte) {
  View view(mutex_, chain_.registry, snapshot::testing::sampleDescriber(), options(Mode::kAuto));
  EXPECT_EQ(view.kind(), TerminalKind::kPlain);
  view.start();
  // Waits for the first lines, so that the log has reported hash as running before its status
  // changes; otherwise the running line expected below could be missing.
  ASSERT_TRUE(output_.waitForPart("file"));
  view.println("a line \x1b[2J");
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    chain_.hash->setPhaseStatus(Vp_Phase::kStatus4);
  }
  // The change made just before is written by stop() as the log's last lines, without waiting for
  // a period to pass.
  view.stop();
  const std::string text = output_.settled();
  // The newline is the one control allowed, as it ends the lines.
  EXPECT_TRUE(tests::writesNothingToTheTerminal(text, "\n")) << visibleText(text);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n) +[0-9.]+s hash +running +25%)")));
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n +[0-9.]+s hash +finished)")));
  EXPECT_TRUE(tests::contains(text, "a line \\x1b[2J\n"));
}

// TERM and the descriptor decide; the environment is put back after.
TEST(TakesEscapes, OnlyATerminalWhoseTermIsSetAndNotDumb) {
  if (const std::string why = tests::whyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  CapturedOutput terminal(CapturedOutput::kTerminal);
  CapturedOutput pipe(CapturedOutput::kPipe);
  EXPECT_TRUE(takesEscapes(terminal.fd(), "xterm-256color"));
  EXPECT_FALSE(takesEscapes(terminal.fd(), "dumb"));
  EXPECT_FALSE(takesEscapes(terminal.fd(), ""));
  EXPECT_FALSE(takesEscapes(terminal.fd(), nullptr));
  EXPECT_FALSE(takesEscapes(pipe.fd(), "xterm"));

  const char* before = std::getenv("TERM");
  const std::string saved = before != nullptr ? before : "";
  ViewOptions options;
  options.fd = terminal.fd();
  setenv("TERM", "dumb", 1);
  EXPECT_EQ(View([] { return snapshot::Snapshot(); }, {}, options).kind(), TerminalKind::kPlain);
  setenv("TERM", "xterm", 1);
  EXPECT_EQ(View([] { return snapshot::Snapshot(); }, {}, options).kind(), TerminalKind::kLive);
  unsetenv("TERM");
  EXPECT_EQ(View([] { return snapshot::Snapshot(); }, {}, options).kind(), TerminalKind::kPlain);
  if (before != nullptr) setenv("TERM", saved.c_str(), 1);
}

TEST(TerminalSize, IsTheTerminalsOwnOrNothing) {
  if (const std::string why = tests::whyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  CapturedOutput terminal(CapturedOutput::kTerminal, 132, 50);
  EXPECT_EQ(terminalSize(terminal.fd()).columns, 132);
  EXPECT_EQ(terminalSize(terminal.fd()).rows, 50);
  CapturedOutput pipe(CapturedOutput::kPipe);
  EXPECT_EQ(terminalSize(pipe.fd()).columns, 0);
}

// A terminal narrowed from 80 columns to 30: the frame at the new width
// scrolls the screen away, draws from the top, and fits the new width.
// Frames at 80 columns may come before it; they never scroll away.
TEST(LiveView, AResizeScrollsTheScreenAwayAndDrawsAtTheNewWidth) {
  if (const std::string why = tests::whyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  CapturedOutput terminal(CapturedOutput::kTerminal, 80, 24);
  snapshot::testing::SampleChain chain;
  std::mutex mutex;
  ViewOptions options;
  options.fd = terminal.fd();
  options.mode = Mode::kLive;
  View view(mutex, chain.registry, snapshot::testing::sampleDescriber(), options);
  view.start();
  ASSERT_TRUE(terminal.waitForPart("1 pending\n"));
  const std::string wide = terminal.settled();
  const std::string away = "\x1b[24B\r" + std::string(24, '\n') + "\x1b[H";
  ASSERT_EQ(wide.find(away), std::string::npos) << visibleText(wide);
  terminal.resize(30, 24);
  view.onResize();
  ASSERT_TRUE(terminal.waitFor([&](const std::string& text) {
    const std::size_t at = text.find(away);
    return at != std::string::npos && text.find("1 pending\n", at) != std::string::npos;
  })) << visibleText(terminal.text());
  view.stop();
  const std::string text = terminal.settled();
  const std::string narrow = text.substr(text.find(away) + away.size());
  for (const std::string& line : tests::linesOf(narrow.substr(0, narrow.find('\x1b')))) {
    EXPECT_LE(textColumns(line), 29) << line;
  }
}

}  // namespace
}  // namespace term
}  // namespace vorpa
