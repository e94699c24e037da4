// SPDX-License-Identifier: MIT
// The manifest's content: a JSON document that names the tree, lists every
// file hashed with its digest, and every entry that failed or was skipped.
// Paths are bytes: each is kept exactly (putText), so that a name that is
// not UTF-8 can still be found again from the manifest.

#ifndef VORPA_DEMO_MANIFEST_H_
#define VORPA_DEMO_MANIFEST_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "job/job_outcome.h"

namespace demo {

// [{"path": ..., reasonKey: ...}, ...], each path kept exactly (putText),
// as the manifest and the JSON summary list them.
nlohmann::ordered_json notesJson(const std::vector<EntryNote>& notes, const char* reasonKey);

// The manifest, built a file at a time while its phase runs, then rendered
// whole.
class ManifestDocument {
 public:
  // Lists a file the job hashed: its path relative to the root, the bytes
  // hashed, its SHA-256 in hex and whether verify confirmed it.
  void addFile(const std::string& path, std::uintmax_t bytes, const std::string& sha256,
               bool verified);

  // The document: the root, "algorithm" sha256, verify (verifyMethod()),
  // the files in the order added, then outcome's failures with their
  // reasons and its skipped entries with their kinds; two-space indented,
  // with a newline at the end.  The files move into it rather than being
  // copied, since a large tree lists many: afterwards no file is listed.
  std::string render(const std::filesystem::path& root, const char* verify,
                     const JobOutcome& outcome);

 private:
  nlohmann::ordered_json files_ = nlohmann::ordered_json::array();
};

}  // namespace demo

#endif  // VORPA_DEMO_MANIFEST_H_
