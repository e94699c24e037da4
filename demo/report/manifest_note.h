// SPDX-License-Identifier: MIT
// The line that closes a run on stderr: where its manifest went.

#ifndef VORPA_DEMO_MANIFEST_NOTE_H_
#define VORPA_DEMO_MANIFEST_NOTE_H_

#include <string>

#include "job/job_outcome.h"

namespace demo {

// "vorpa-demo: manifest ...\n" for a run that was not aborted: written to
// the kept file, written and removed with its temporary directory, or not
// written and why.  quotedManifest is the manifest's path, already quoted
// and escaped; kept says whether the user asked for that file.  The line's
// own words fit 80 columns, so that only a long path or reason wraps it.
std::string manifestNote(const JobOutcome& outcome, const std::string& quotedManifest, bool kept);

}  // namespace demo

#endif  // VORPA_DEMO_MANIFEST_NOTE_H_
