// SPDX-License-Identifier: MIT
// What a view writes, read back: a pipe, or a pseudo-terminal of a given
// size, whose reading end a thread drains into a string the test can wait
// on.

#ifndef VORPA_TERM_TESTS_CAPTURED_OUTPUT_H_
#define VORPA_TERM_TESTS_CAPTURED_OUTPUT_H_

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorpa {
namespace term {
namespace tests {

class CapturedOutput {
 public:
  enum Kind { kPipe, kTerminal };

  // A pipe, or a pseudo-terminal of columns x rows in raw mode (so that a
  // newline reaches the reader as it was written).
  explicit CapturedOutput(Kind kind, int columns = 80, int rows = 24) {
    if (kind == kPipe) {
      int ends[2];
      if (pipe(ends) != 0) throw std::runtime_error("pipe");
      reading_ = ends[0];
      writing_ = ends[1];
    } else {
      reading_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (reading_ < 0 || grantpt(reading_) != 0 || unlockpt(reading_) != 0) {
        throw std::runtime_error("posix_openpt");
      }
      writing_ = open(ptsname(reading_), O_RDWR | O_NOCTTY);
      if (writing_ < 0) throw std::runtime_error("open the terminal");
      termios raw{};
      tcgetattr(writing_, &raw);
      cfmakeraw(&raw);
      tcsetattr(writing_, TCSANOW, &raw);
      resize(columns, rows);
    }
    reader_ = std::thread([this] { drain(); });
  }
  ~CapturedOutput() {
    close(writing_);
    reader_.join();
    close(reading_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Where the view writes.
  int fd() const { return writing_; }

  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(reading_, TIOCSWINSZ, &size);
  }

  // Everything read so far.
  std::string text() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return text_;
  }

  // Waits for what has been read to satisfy done, up to a minute: a bound
  // for a fault, far above what a loaded machine under valgrind takes.
  bool waitFor(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(text())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done(text());
  }

  // Everything written before the call, and perhaps more: a mark written
  // to the same descriptor after it comes back behind it, and is taken
  // out of the text.  No view writes the mark's control bytes.
  std::string settled() {
    static const std::string kMark("\x01settled\x02");
    if (write(writing_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size())) {
      throw std::runtime_error("write the mark");
    }
    std::string now;
    const bool came = waitFor([&](const std::string& read) {
      if (read.find(kMark) == std::string::npos) return false;
      const std::lock_guard<std::mutex> hold(mutex_);
      text_.erase(text_.find(kMark), kMark.size());
      now = text_;
      return true;
    });
    if (!came) throw std::runtime_error("the mark did not come back");
    return now;
  }

  bool waitForPart(const std::string& part) {
    return waitFor([&](const std::string& text) { return text.find(part) != std::string::npos; });
  }

 private:
  void drain() {
    char buffer[4096];
    while (true) {
      pollfd ready{reading_, POLLIN, 0};
      // A terminal's reading end gives no end of file when the other end
      // closes: a hangup, or EIO from read().
      if (poll(&ready, 1, 100) < 0) return;
      if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = read(reading_, buffer, sizeof buffer);
      if (got <= 0) return;
      const std::lock_guard<std::mutex> hold(mutex_);
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int reading_ = -1;
  int writing_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string text_;
};

// Why this machine gives no pseudo-terminal (no devpts mounted, say), or
// "": the tests of a terminal skip with it.
inline std::string whyNoTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return std::string("no pseudo-terminal: posix_openpt: ") + std::strerror(errno);
  std::string why;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    why = std::string("no pseudo-terminal: grantpt: ") + std::strerror(errno);
  } else {
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
      why =
          std::string("no pseudo-terminal: open ") + ptsname(master) + ": " + std::strerror(errno);
    } else {
      close(slave);
    }
  }
  close(master);
  return why;
}

inline std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace tests
}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_TESTS_CAPTURED_OUTPUT_H_
