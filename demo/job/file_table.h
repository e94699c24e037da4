// SPDX-License-Identifier: MIT
// The regular files of a scanned tree, one compact record each, so that a
// million files take a little over a hundred megabytes: a name in one
// arena, the directory by its index, no path, no string of its own.

#ifndef VORPA_DEMO_FILE_TABLE_H_
#define VORPA_DEMO_FILE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "job/sha256_file.h"

namespace demo {

// What the passes have made of a file so far.
enum class FileState : unsigned char {
  kListed,    // found by the scan, not yet hashed
  kHashed,    // stamp and sha256 hold what the hash read saw
  kVerified,  // hashed, and verify confirmed it
  kFailed,    // the pass that set it recorded the reason
};

struct FileRecord {
  std::size_t directory = 0;   // its index in the scan's DirectoryTable
  std::size_t nameOffset = 0;  // in the table's arena
  std::uintmax_t scannedBytes = 0;
  // The scan's stamp, and from kHashed on the stamp of the content hashed,
  // whose bytes are the bytes hashed (more than scannedBytes if the file
  // grew after the scan).
  FileStamp stamp;
  Sha256 sha256{};
  FileState state = FileState::kListed;
};

// Records are written by one thread at a time each: the workers of a pass
// each own the records they claimed, and nothing is added meanwhile.
class FileTable {
 public:
  // Makes room for files more records and nameBytes bytes of names, so
  // that adding them reallocates nothing (a copy of a hundred megabytes
  // held twice at its peak).
  void reserve(std::size_t files, std::size_t nameBytes);

  // Adds a file named name (as the file system spells it; no NUL inside)
  // in directory, with the stamp the scan saw; returns its index.
  std::size_t add(std::size_t directory, std::string_view name, const FileStamp& stamp);

  std::size_t size() const { return records_.size(); }

  // REQUIRES: index < size().
  FileRecord& operator[](std::size_t index) { return records_[index]; }
  const FileRecord& operator[](std::size_t index) const { return records_[index]; }

  // The file's name, NUL-terminated, valid until the next add().
  // REQUIRES: index < size().
  const char* name(std::size_t index) const { return &names_[records_[index].nameOffset]; }

  // The scanned sizes added up.
  std::uintmax_t totalScannedBytes() const { return totalScannedBytes_; }

 private:
  std::vector<FileRecord> records_;
  std::vector<char> names_;  // each name followed by a NUL
  std::uintmax_t totalScannedBytes_ = 0;
};

}  // namespace demo

#endif  // VORPA_DEMO_FILE_TABLE_H_
