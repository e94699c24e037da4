// SPDX-License-Identifier: MIT
// The threads of the server: its event loop, and the workers that take
// snapshots, render them and check passwords off that loop.

#ifndef VORPA_WATCH_SRC_WORKERS_H_
#define VORPA_WATCH_SRC_WORKERS_H_

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vorpa {
namespace watch {

// Runs io until it is stopped or out of work.  A handler that throws
// (memory ran out while it built an answer) loses its connection, which it
// held alone; the loop goes on with the others.
inline void runUntilStopped(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
      if (io.stopped()) return;
    }
  }
}

// The threads that take snapshots and render them, each running the one
// io_context they share until stop.  Keeps the threads that started when
// the system refuses more.
class Workers {
 public:
  explicit Workers(int count) : guard_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { runUntilStopped(io_); });
      } catch (const std::system_error& error) {
        startError_ = error.code().message();
        break;
      }
    }
  }
  ~Workers() { join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int started() const { return static_cast<int>(threads_.size()); }
  const std::string& startError() const { return startError_; }
  boost::asio::io_context& io() { return io_; }

  // Lets the threads finish what they run now, drops what waits, and
  // joins them.  Idempotent.
  void join() {
    io_.stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::string startError_;
};

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SRC_WORKERS_H_
