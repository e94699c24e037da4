// SPDX-License-Identifier: MIT
// Replacing a file so that a failure at any point leaves the old one whole:
// the new content goes to a temporary file beside it, is synced, and is
// renamed over it.

#ifndef VORPA_DEMO_REPLACE_FILE_H_
#define VORPA_DEMO_REPLACE_FILE_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace demo {

struct Replacement {
  // True once the new content was renamed over target.
  bool replaced = false;
  // Empty on success, else why not: strerror's text ("No space left on
  // device").  With replaced true, the directory could not be synced, so a
  // crash may still bring the old file back.
  std::string error;
};

// Makes target hold exactly text: writes a new temporary file in target's
// directory (mode 0666 less the umask), fsyncs it, renames it over target
// and fsyncs the directory, so that at every moment target is either its
// old content or all of text.  On an error before the rename the
// temporary file is removed and target is left as it was.  A symbolic link
// at target is replaced, not followed.
Replacement replaceFile(const std::filesystem::path& target, std::string_view text);

// Checks, before an hour of work, that replaceFile(target, ...) can create
// its temporary file: creates one in target's directory and removes it.
// Returns "" if it can, else the reason ("No such file or directory", "is a
// directory", ...).  Nothing is left behind either way.
std::string checkReplaceable(const std::filesystem::path& target);

}  // namespace demo

#endif  // VORPA_DEMO_REPLACE_FILE_H_
