// SPDX-License-Identifier: MIT
// The standard streams at both ends of a run: all three open from the
// start, so that no file the run opens takes the place of one; and stdout
// checked at the end, so that a summary that did not get out is not a
// success.

#ifndef VORPA_DEMO_STANDARD_STREAMS_H_
#define VORPA_DEMO_STANDARD_STREAMS_H_

#include <cstdio>

namespace demo {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that no later open() gets one of them (the manifest's stream on 2 would
// get the progress lines).  Makes system calls only, so it is safe in a
// child right after fork().  Returns the descriptors it opened as bits (1
// << fd); or -1 when /dev/null cannot be opened, errno says why, and the
// descriptors before the one that failed are open.
int openClosedStandardDescriptors();

// The status a run ends with once out, its stdout, is flushed and closed;
// call it last, out is closed for good.  status itself when every write
// got out.  A broken pipe (a write failed with EPIPE, or SIGPIPE arrived:
// abort_flag.h) gives 128 + SIGPIPE, quietly, as the signal's default
// action would.  Any other failed write or close is reported on errors
// ("vorpa-demo: write error: No space left on device") and gives 1.  A
// status of 129 and above, a signal's, stands in either case.
int exitStatusAfterClosing(std::FILE* out, int status, std::FILE* errors);

}  // namespace demo

#endif  // VORPA_DEMO_STANDARD_STREAMS_H_
