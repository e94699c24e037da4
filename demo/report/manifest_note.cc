// SPDX-License-Identifier: MIT
#include "report/manifest_note.h"

#include "vorpa/snapshot/visible_text.h"

namespace demo {

// Picks one of four lines from the outcome: a manifest that was not written comes first, then one
// written with an error to report, and only then does kept decide between naming the path and
// telling of the removal.
std::string manifestNote(const JobOutcome& outcome, const std::string& quotedManifest, bool kept) {
  const std::string reason = vorpa::snapshot::visibleText(outcome.manifestError);
  if (!outcome.manifestWritten) {
    return "vorpa-demo: manifest " + quotedManifest + " could not be written: " + reason + "\n";
  }
  // Tested before kept, so an error is reported for a manifest that was removed as well.
  if (!reason.empty()) {
    return "vorpa-demo: manifest " + quotedManifest + " written, but " + reason + "\n";
  }
  if (kept) return "vorpa-demo: manifest " + quotedManifest + "\n";
  return "vorpa-demo: manifest written and removed at the end (--manifest FILE keeps it)\n";
}

}  // namespace demo
