// SPDX-License-Identifier: MIT
// What the demo calls its phases and the values each shows beside its
// counts, and the one way they are set: the job sets them by these names,
// and the reports find them by the same (report/demo_feed.h gives the
// values their metrics).
//
// Scan and manifest count files (vorpa::Unit::items("files")); the hashing
// phases and their nested phases count bytes (vorpa::Unit::bytes()).

#ifndef VORPA_DEMO_DEMO_PHASES_H_
#define VORPA_DEMO_DEMO_PHASES_H_

#include <cstdint>

#include "vorpa/job.h"

namespace demo {

// The phases, in the order they run.  hash-file and verify-file are nested
// in hash and verify, one for each large file.
inline constexpr char kScanPhase[] = "scan";
inline constexpr char kHashPhase[] = "hash";
inline constexpr char kHashFilePhase[] = "hash-file";
inline constexpr char kVerifyPhase[] = "verify";
inline constexpr char kVerifyFilePhase[] = "verify-file";
inline constexpr char kManifestPhase[] = "manifest";

// The counts of a count unit that counts files.
inline constexpr char kFilesUnit[] = "files";

// Every phase, once it runs: the files it has done and the entries that
// failed so far, each counted once (for the passes and the manifest, those
// of the phases before them too).
inline constexpr char kFilesField[] = "files";
inline constexpr char kErrorsField[] = "errors";
// And one of these, in bytes: the sizes of the files the scan found, what a
// hashing phase read (or covered by stamps when verifying by stamps), the
// sizes of the files the manifest lists.
inline constexpr char kFoundBytesField[] = "found_bytes";
inline constexpr char kReadBytesField[] = "read_bytes";
inline constexpr char kListedBytesField[] = "listed_bytes";

// Sets phase's three values: files done, errors so far, and bytes under
// bytesField (one of the three above).  Takes the job's lock; throws
// std::bad_alloc as Phase::setField() does.
inline void showFigures(vorpa::Phase& phase, std::uint64_t filesDone, std::uint64_t errors,
                        const char* bytesField, std::uint64_t bytes) {
  phase.setField(kFilesField, static_cast<double>(filesDone));
  phase.setField(kErrorsField, static_cast<double>(errors));
  phase.setField(bytesField, static_cast<double>(bytes));
}

}  // namespace demo

#endif  // VORPA_DEMO_DEMO_PHASES_H_
