// SPDX-License-Identifier: MIT
// Scans a directory tree on a few threads: the regular files to hash, in a
// stable order, and every other entry with what it is.

#ifndef VORPA_DEMO_FILE_TREE_H_
#define VORPA_DEMO_FILE_TREE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "job/directory_table.h"
#include "job/file_table.h"
#include "job/job_outcome.h"
#include "job/thread_start.h"

namespace demo {

// What a scan found.  The lists are in walk order: depth first, sorted by
// name (bytes) within each directory, whatever the number of threads.
struct TreeScan {
  // Every directory entered; empty if the root could not be opened.
  DirectoryTable directories;
  FileTable files;
  // Entries that are not hashed, with their kind: "symbolic link",
  // "broken symbolic link", "symbolic link loop", "FIFO", "socket", "block
  // device", "character device", "pseudo file system" or "other".
  std::vector<EntryNote> skipped;
  // Entries or directories that cannot be read, with the reason.
  std::vector<EntryNote> failures;
  // True if the excluded file was met (and left out of files).
  bool excludedFound = false;
};

// Counts that the scan's threads keep while it runs, for a progress report
// read on another thread.
struct ScanProgress {
  std::atomic<std::uint64_t> entries{0};  // looked at, of every kind
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> bytes{0};  // the files' sizes added up
  std::atomic<std::uint64_t> errors{0};
  // The directory read last, an index in TreeScan::directories; 0 (the
  // root) until one is.
  std::atomic<std::size_t> lastDirectory{0};
};

// A file to leave out of the listing, by its directory and name: the
// manifest, however the settings and the walk spell their paths.
struct ExcludedFile {
  std::uintmax_t device = 0;  // of its directory
  std::uintmax_t inode = 0;
  std::string name;
};

// Scans root into out (cleared first) on `jobs` threads (at least one),
// started by startWorker, while the calling thread calls tick() every 50 ms
// and once at the end.  Symbolic links below root are not followed.  Each
// directory is read once, with readdir, and an entry is looked at with
// fstatat only where its type (d_type) does not already tell, or for the
// size of a regular file.  A directory of many entries is looked at by
// every thread while it is still being read.
//
// A directory on a pseudo file system (proc, sysfs, ...: sizes there mean
// nothing, some reads never end, and there are many) is skipped as
// "pseudo file system" and not entered: each directory is checked, so a
// mount inside the tree is caught, and so is a root on one (".").  A root
// that cannot be opened is one failure for ".", and no directory.
//
// Works relative to open directories, so no path length limit applies; each
// thread keeps one open (two while it reads one), whatever the depth.  Memory grows with the number
// of entries and directories, not with their depth.
//
// False if an interrupt (interruptRequested) stopped the scan; out is then
// incomplete.  Throws ThreadStartError if no thread can be started, and
// rethrows what a thread or tick() threw.
bool scanTree(const std::filesystem::path& root, int jobs, const ExcludedFile* excluded,
              ScanProgress& progress, const std::function<void()>& tick, TreeScan& out,
              const ThreadStarter& startWorker = startThread);

// True if the file system holding the open directory fd is a pseudo file
// system; false if it is not, or cannot be told.
bool onPseudoFileSystem(int directoryFd);

}  // namespace demo

#endif  // VORPA_DEMO_FILE_TREE_H_
