// SPDX-License-Identifier: MIT
// Replacing a file so that a failure at any point leaves the old one whole:
// the new content goes to a temporary file beside it, is synced, and is
// renamed over it.

#ifndef VORPA_DEMO_REPLACE_FILE_H_
#define VORPA_DEMO_REPLACE_FILE_H_

#include <filesystem>
#include <functional>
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
  // True when the producer of replaceFileWith() stopped before the end of
  // its content with no write having failed; error is then "stopped".
  bool stopped = false;
};

// Appends piece to the new content.  Returns true, or false once a write
// has failed: the piece and every later one are then dropped, and the
// producer should stop.  Valid only during the producer's call.
using ContentWriter = std::function<bool(std::string_view piece)>;

// Gives the whole new content through write, a piece at a time, and
// returns true; or returns false to stop, leaving target as it was.
using ContentProducer = std::function<bool(const ContentWriter& write)>;

// Makes target hold exactly text: writes a new temporary file in target's
// directory (mode 0666 less the umask), fsyncs it, renames it over target
// and fsyncs the directory, so that at every moment target is either its
// old content or all of text.  On an error before the rename the
// temporary file is removed and target is left as it was.  A symbolic link
// at target is replaced, not followed.
Replacement replaceFile(const std::filesystem::path& target, std::string_view text);

// As replaceFile(), with the content given by produce, a piece at a time,
// so that it never needs to be held whole: the pieces are gathered into a
// buffer of about 1 MiB and written out as it fills.  produce is called
// once, after the temporary file is made and given its mode; not at all
// if either fails.
//
// On a write error (ENOSPC, EIO, ...) write() returns false from then on,
// and the error is strerror's text whatever produce returns.  If produce
// returns false with no write having failed, stopped is true and error is
// "stopped".  Either way, nothing is renamed, the temporary file is
// removed and target is left as it was.
Replacement replaceFileWith(const std::filesystem::path& target, const ContentProducer& produce);

// Checks, before an hour of work, that replaceFile(target, ...) can create
// its temporary file: creates one in target's directory and removes it.
// Returns "" if it can, else the reason ("No such file or directory", "is a
// directory", ...).  Nothing is left behind either way.
std::string checkReplaceable(const std::filesystem::path& target);

}  // namespace demo

#endif  // VORPA_DEMO_REPLACE_FILE_H_
