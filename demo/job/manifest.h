// SPDX-License-Identifier: MIT
// The manifest's content: a JSON document that names the tree, lists every
// file hashed with its digest, and every entry that failed or was skipped.
// Paths are bytes: each is kept exactly (putText), so that a name that is
// not UTF-8 can still be found again from the manifest.

#ifndef VORPA_DEMO_MANIFEST_H_
#define VORPA_DEMO_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "job/job_outcome.h"
#include "job/replace_file.h"

namespace demo {

// [{"path": ..., reasonKey: ...}, ...], each path kept exactly (putText),
// as the manifest and the JSON summary list them.
nlohmann::ordered_json notesJson(const std::vector<EntryNote>& notes, const char* reasonKey);

// A file the job hashed, as the manifest lists it.
struct ManifestFile {
  std::string path;          // relative to the root, as the file system spells it
  std::uintmax_t bytes = 0;  // the bytes hashed
  std::string sha256;        // its SHA-256 in hex
  bool verified = false;     // whether verify confirmed it
};

// Fills out with file i and returns true, or returns false for a file the
// manifest leaves out (one that failed).  out holds whatever the previous
// call left in it, so that its strings keep their capacity: set every
// field of a file listed.
using ManifestFileAt = std::function<bool(std::size_t i, ManifestFile& out)>;

// Replaces target, as replaceFileWith() does, with the manifest of files
// 0 .. files-1: the root, "algorithm" sha256, verify (verifyMethod()),
// each file fileAt lists in the order of i, then outcome's failures with
// their reasons and its skipped entries with their kinds; two-space
// indented, with a newline at the end.  It is written as it is made, one
// entry at a time, so that memory stays that of one entry and the write
// buffer however many files the tree has and however long their paths.
//
// goOn is called before each file, then fileAt for it: each once, for i
// from 0 up.  fileAt is not called after a write failed.  A false from
// goOn stops the writing: the result's stopped is true, and target is
// left as it was.  On a write error the result's error says why, as
// replaceFileWith()'s does, and target is left as it was.
// REQUIRES: fileAt and goOn are callable.
Replacement writeManifestFile(const std::filesystem::path& target,
                              const std::filesystem::path& root, const char* verify,
                              std::size_t files, const ManifestFileAt& fileAt,
                              const JobOutcome& outcome, const std::function<bool()>& goOn);

}  // namespace demo

#endif  // VORPA_DEMO_MANIFEST_H_
