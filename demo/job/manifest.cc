// SPDX-License-Identifier: MIT
#include "job/manifest.h"

#include <utility>

#include "vorpa/watch/json.h"

namespace demo {

using vorpa::watch::putText;

nlohmann::ordered_json notesJson(const std::vector<EntryNote>& notes, const char* reasonKey) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const EntryNote& note : notes) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    putText(entry, "path", note.path);
    entry[reasonKey] = note.reason;
    list.push_back(std::move(entry));
  }
  return list;
}

void ManifestDocument::addFile(const std::string& path, std::uintmax_t bytes,
                               const std::string& sha256, bool verified) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  putText(entry, "path", path);
  entry["bytes"] = bytes;
  entry["sha256"] = sha256;
  entry["verified"] = verified;
  files_.push_back(std::move(entry));
}

std::string ManifestDocument::render(const std::filesystem::path& root, const char* verify,
                                     const JobOutcome& outcome) {
  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  putText(manifest, "root", root.string());
  manifest["algorithm"] = "sha256";
  manifest["verify"] = verify;
  manifest["files"] = std::exchange(files_, nlohmann::ordered_json::array());
  manifest["failures"] = notesJson(outcome.failures, "reason");
  manifest["skipped"] = notesJson(outcome.skipped, "kind");
  return manifest.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace demo
