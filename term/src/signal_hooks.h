// SPDX-License-Identifier: MIT
// What a signal handler may touch of a view: lock-free flags that the
// drawing thread reads, and the descriptor to show the cursor on.  Every
// member function is async-signal-safe.

#ifndef VORPA_TERM_SRC_SIGNAL_HOOKS_H_
#define VORPA_TERM_SRC_SIGNAL_HOOKS_H_

#include <atomic>

namespace vorpa {
namespace term {

struct SignalHooks {
  std::atomic<int> fd{-1};  // where the cursor is shown; -1: nowhere
  std::atomic<bool> cursorHidden{false};
  std::atomic<bool> suspended{false};   // draw nothing until resumed
  std::atomic<bool> terminated{false};  // draw nothing ever again
  std::atomic<bool> resized{false};
  std::atomic<unsigned> continued{0};  // resumptions so far

  // Shows the cursor if it is hidden, and stops the drawing.
  void suspend() noexcept;
  // Lets the drawing go on, from where the cursor is now.
  void resume() noexcept;
  // Shows the cursor if it is hidden, and ends the drawing for good.
  void terminate() noexcept;
  void resize() noexcept;
  // Writes the code that shows the cursor, if cursorHidden was true.
  void showCursor() noexcept;
};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The bits of installHandlers()'s `which`.
inline constexpr unsigned kResizeBit = 1;  // SIGWINCH
inline constexpr unsigned kStopBit = 2;    // SIGTSTP and SIGCONT
inline constexpr unsigned kEndBit = 4;     // SIGINT and SIGTERM

// The hooks that installed handlers drive.  They are static, so that a
// handler that runs late on another thread never touches a view that is
// gone.  Claims them: null while another view holds them.
SignalHooks* claimInstalledHooks() noexcept;

// Installs the handlers of the signals in which, saving the actions they
// replace.  REQUIRES: claimInstalledHooks() gave the caller the hooks.
void installHandlers(unsigned which) noexcept;

// Puts back the actions installHandlers() replaced, resets the hooks
// (their fd to -1 first) and lets them be claimed again.
void releaseInstalledHooks() noexcept;

}  // namespace term
}  // namespace vorpa

#endif  // VORPA_TERM_SRC_SIGNAL_HOOKS_H_
