// SPDX-License-Identifier: MIT
#include "signal_hooks.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "live_screen.h"
#include "vorpa/term/terminal.h"

namespace vorpa {
namespace term {
namespace {

SignalHooks installed;
std::atomic<bool> claimed{false};
std::atomic<unsigned> installedBits{0};

struct SavedAction {
  int signal;
  unsigned bit;
  struct sigaction action;
};
SavedAction saved[] = {{SIGWINCH, kResizeBit, {}},
                       {SIGTSTP, kStopBit, {}},
                       {SIGCONT, kStopBit, {}},
                       {SIGINT, kEndBit, {}},
                       {SIGTERM, kEndBit, {}}};

// From here to the end of the handlers, only async-signal-safe calls:
// write(2), sigaction, sigprocmask/pthread_sigmask and raise.

void setAction(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

extern "C" void onResizeSignal(int /*signal*/) { installed.resize(); }

extern "C" void onContinueSignal(int /*signal*/) { installed.resume(); }

extern "C" void onStopSignal(int /*signal*/) {
  const int savedErrno = errno;
  installed.suspend();
  // Stop as the default action would, so that the shell sees a stopped
  // job.  The signal raised here waits, blocked while its handler runs,
  // until the mask lets it through.
  setAction(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Continued; or never stopped, when the process group is orphaned and
  // the stop was discarded.  Either way the drawing goes on.
  setAction(SIGTSTP, onStopSignal, SA_RESTART);
  installed.resume();
  errno = savedErrno;
}

extern "C" void onEndSignal(int signal) {
  installed.terminate();
  // Ends the process as the signal's default action does, once this
  // handler returns and the signal is no longer blocked.
  setAction(signal, SIG_DFL, 0);
  raise(signal);
}

void (*handlerOf(int signal))(int) {
  switch (signal) {
    case SIGWINCH:
      return onResizeSignal;
    case SIGTSTP:
      return onStopSignal;
    case SIGCONT:
      return onContinueSignal;
    default:
      return onEndSignal;
  }
}

}  // namespace

void SignalHooks::showCursor() noexcept {
  if (!cursorHidden.exchange(false)) return;
  const int to = fd.load();
  if (to < 0) return;
  const int savedErrno = errno;
  static_cast<void>(writeAll(to, kShowCursor));
  errno = savedErrno;
}

void SignalHooks::suspend() noexcept {
  suspended.store(true);
  showCursor();
}

void SignalHooks::resume() noexcept {
  // Counted first: the drawing thread that sees suspended clear must see
  // the count that tells it to start over.
  continued.fetch_add(1);
  suspended.store(false);
}

void SignalHooks::terminate() noexcept {
  terminated.store(true);
  showCursor();
}

void SignalHooks::resize() noexcept { resized.store(true); }

SignalHooks* claimInstalledHooks() noexcept {
  if (claimed.exchange(true)) return nullptr;
  return &installed;
}

void installHandlers(unsigned which) noexcept {
  for (SavedAction& entry : saved) {
    if ((which & entry.bit) == 0) continue;
    struct sigaction action {};
    action.sa_handler = handlerOf(entry.signal);
    sigemptyset(&action.sa_mask);
    // A stop or a resize is no reason for the host's reads to fail; the
    // ending signals end the process anyway.
    action.sa_flags = entry.bit == kEndBit ? 0 : SA_RESTART;
    sigaction(entry.signal, &action, &entry.action);
  }
  installedBits.store(which);
}

void releaseInstalledHooks() noexcept {
  const unsigned which = installedBits.exchange(0);
  for (const SavedAction& entry : saved) {
    if ((which & entry.bit) != 0) sigaction(entry.signal, &entry.action, nullptr);
  }
  installed.fd.store(-1);
  installed.cursorHidden.store(false);
  installed.suspended.store(false);
  installed.terminated.store(false);
  installed.resized.store(false);
  claimed.store(false);
}

}  // namespace term
}  // namespace vorpa
