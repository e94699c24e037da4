// SPDX-License-Identifier: MIT
// Reading the small files a server is configured with, none of which may
// make it wait.

#ifndef VORPA_WATCH_SMALL_FILE_H_
#define VORPA_WATCH_SMALL_FILE_H_

#include <cstddef>
#include <string>

namespace vorpa {
namespace watch {

// The files of a web config are a few KiB; this bounds what a wrong path
// (a disk image, a log) makes us read.
constexpr std::size_t kMaxConfigFileBytes = std::size_t{1} << 20;

// Reads the whole of the regular file at path into contents.  The file is
// opened without blocking, so a FIFO or a device is refused at once.
// Returns an empty string, or why it could not: the system's reason, "not
// a regular file", or "larger than 1048576 bytes"; contents is then
// unspecified.
std::string readSmallFile(const std::string& path, std::string& contents);

}  // namespace watch
}  // namespace vorpa

#endif  // VORPA_WATCH_SMALL_FILE_H_
