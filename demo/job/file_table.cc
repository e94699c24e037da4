// SPDX-License-Identifier: MIT
#include "job/file_table.h"

namespace demo {

// Appends one record per file and its name to a shared character array, where the record finds it
// by offset.
void FileTable::reserve(std::size_t files, std::size_t nameBytes) {
  records_.reserve(records_.size() + files);
  // The extra files bytes are the NULs: "a" and "bc" take 3 + 2 = 5.
  names_.reserve(names_.size() + nameBytes + files);
}

std::size_t FileTable::add(std::size_t directory, std::string_view name, const FileStamp& stamp) {
  FileRecord record;
  record.directory = directory;
  record.nameOffset = names_.size();
  record.scannedBytes = stamp.bytes;
  record.stamp = stamp;
  names_.insert(names_.end(), name.begin(), name.end());
  names_.push_back('\0');
  records_.push_back(record);
  totalScannedBytes_ += stamp.bytes;
  return records_.size() - 1;
}

}  // namespace demo
