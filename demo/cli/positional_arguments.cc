// SPDX-License-Identifier: MIT
#include "cli/positional_arguments.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "vorpa/snapshot/visible_text.h"

namespace demo {
namespace {

// Why path is no directory to checksum, or "" when it is one: the errno's
// own text, since a loop of symbolic links is not "does not exist".
std::string unusableDirectory(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return "not a directory";
  return {};
}

bool looksLikeLabel(const std::string& word) {
  return word.find('=') != std::string::npos && !unusableDirectory(word).empty();
}

std::string quoted(const std::string& word) {
  return "\"" + vorpa::snapshot::visibleText(word) + "\"";
}

}  // namespace

std::string takeDirectory(const std::vector<std::string>& words, std::string& directory) {
  for (const std::string& word : words) {
    if (looksLikeLabel(word)) {
      return "stray argument " + quoted(word) + ": each label needs a --label of its own";
    }
  }
  if (words.size() > 1) {
    return "stray argument " + quoted(words[1]) + ": vorpa-demo checksums one directory at most";
  }
  if (words.empty()) {
    directory.clear();
    return {};
  }
  if (const std::string reason = unusableDirectory(words[0]); !reason.empty()) {
    return "directory: " + quoted(words[0]) + ": " + reason;
  }
  directory = words[0];
  return {};
}

}  // namespace demo
