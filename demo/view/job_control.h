// SPDX-License-Identifier: MIT
// Ctrl-Z and fg.  The live view hides the cursor, so the cursor is shown
// before the process stops and hidden again once it continues; and since
// the shell wrote below the last frame meanwhile, whoever draws or keeps
// time learns that the process continued.

#ifndef VORPA_DEMO_JOB_CONTROL_H_
#define VORPA_DEMO_JOB_CONTROL_H_

namespace demo {

// Installs the handlers of SIGTSTP and SIGCONT, with SA_RESTART: a stop is
// no reason for a read to fail.  On SIGTSTP the process shows the cursor,
// then stops as the default action would (so a shell reports it as
// stopped by Ctrl-Z).  Call before any thread starts.
void catchStopAndContinue();

// Names the terminal whose cursor is hidden, for the handlers: fd, or -1
// for none.  Set it before hiding the cursor and clear it before showing
// it, so that a stop in between only shows it once too often.  One
// terminal at a time.
void setHiddenCursorTerminal(int fd);

// How many times the process was continued (SIGCONT, after Ctrl-Z or
// SIGSTOP) since it started.  A caller that keeps screen state or a clock
// across calls compares it with the count it saw last: a change means the
// process may have stood still for any length of time, and the terminal
// may show anything below the last frame.  Safe from any thread.
unsigned continuedCount();

}  // namespace demo

#endif  // VORPA_DEMO_JOB_CONTROL_H_
