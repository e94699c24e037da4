// SPDX-License-Identifier: MIT
#include "view/live_view.h"

#include <string>

#include "report/columns.h"
#include "view/job_control.h"
#include "view/terminal_io.h"

namespace demo {
namespace {

constexpr int kDefaultColumns = 80;

}  // namespace

LiveView::LiveView(std::FILE* out) : fd_(fileno(out)), continuedSeen_(continuedCount()) {
  // What stdio still holds must come before the frames, which bypass it.
  std::fflush(out);
  setHiddenCursorTerminal(fd_);
  write(kHideCursor);
  cursorHidden_ = true;
}

LiveView::~LiveView() {
  if (cursorHidden_) showCursor("");
}

void LiveView::showCursor(const std::string& lastFrame) {
  setHiddenCursorTerminal(-1);
  write(lastFrame + kShowCursor);
  cursorHidden_ = false;
}

void LiveView::write(const std::string& text) {
  // A terminal that went away is no reason to stop the job.
  static_cast<void>(writeAll(fd_, text));
}

int LiveView::columns() const {
  const int columns = terminalColumns(fd_);
  return columns > 0 ? columns : kDefaultColumns;
}

void LiveView::show(const JobView& job) {
  // After a stop the shell wrote below the last frame: moving up over it
  // would draw over the shell's lines.
  if (const unsigned continued = continuedCount(); continued != continuedSeen_) {
    continuedSeen_ = continued;
    frames_.startOver();
  }
  write(frames_.next(job, true, columns()));
}

void LiveView::close(const JobView& job) { showCursor(frames_.next(job, false, columns())); }

}  // namespace demo
