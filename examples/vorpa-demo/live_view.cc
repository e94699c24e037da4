#include "live_view.h"

#include <string>

#include "terminal_io.h"

namespace demo {
namespace {

constexpr int kDefaultColumns = 80;
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";

}  // namespace

LiveView::LiveView(std::FILE* out) : fd_(fileno(out)) {
  // What stdio still holds must come before the frames, which bypass it.
  std::fflush(out);
  write(kHideCursor);
  cursorHidden_ = true;
}

LiveView::~LiveView() {
  if (cursorHidden_) write(kShowCursor);
}

void LiveView::write(const std::string& text) {
  // A terminal that went away is no reason to stop the job.
  static_cast<void>(writeAll(fd_, text));
}

int LiveView::columns() const {
  const int columns = terminalColumns(fd_);
  return columns > 0 ? columns : kDefaultColumns;
}

void LiveView::show(const Snapshot& snapshot) { write(frames_.next(snapshot, true, columns())); }

void LiveView::close(const Snapshot& snapshot) {
  write(frames_.next(snapshot, false, columns()) + kShowCursor);
  cursorHidden_ = false;
}

}  // namespace demo
