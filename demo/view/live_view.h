// SPDX-License-Identifier: MIT
// Progress on a terminal: a bar for each running phase, redrawn in place
// with ANSI sequences; top-level phases that ended stay above the bars.

#ifndef VORPA_DEMO_LIVE_VIEW_H_
#define VORPA_DEMO_LIVE_VIEW_H_

#include <cstdio>

#include "view/live_frame.h"
#include "view/progress_view.h"

namespace demo {

class LiveView : public ProgressView {
 public:
  // out must be a terminal.  Each frame reaches it in one write(2), so the
  // terminal never shows half of one.  Hides the cursor until close() or
  // the destructor, and names out to the Ctrl-Z handler meanwhile
  // (job_control.h); after the process continued, the next frame is drawn
  // whole below what the shell wrote.
  explicit LiveView(std::FILE* out);
  ~LiveView() override;
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;
  void show(const JobView& job) override;
  void close(const JobView& job) override;

 private:
  void write(const std::string& text);
  // Writes lastFrame and shows the cursor, the Ctrl-Z handler told first.
  void showCursor(const std::string& lastFrame);
  int columns() const;

  int fd_;
  LiveFrames frames_;
  bool cursorHidden_ = false;
  unsigned continuedSeen_;  // continuedCount() at the last frame
};

}  // namespace demo

#endif  // VORPA_DEMO_LIVE_VIEW_H_
