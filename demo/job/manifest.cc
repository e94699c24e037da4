// SPDX-License-Identifier: MIT
#include "job/manifest.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "vorpa/snapshot/put_text.h"

namespace demo {

using vorpa::snapshot::putText;
using Json = nlohmann::ordered_json;

namespace {

Json noteJson(const EntryNote& note, const char* reasonKey) {
  Json entry = Json::object();
  putText(entry, "path", note.path);
  entry[reasonKey] = note.reason;
  return entry;
}

Json fileJson(const std::string& path, std::uintmax_t bytes, const std::string& sha256,
              bool verified) {
  Json entry = Json::object();
  putText(entry, "path", path);
  entry["bytes"] = bytes;
  entry["sha256"] = sha256;
  entry["verified"] = verified;
  return entry;
}

// Two-space indented; a text that is not UTF-8 (a failure's reason, say)
// shows U+FFFD rather than throwing.
std::string dumped(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Writes one of the manifest's arrays, the value of a key of the top
// object, an element at a time and each indented into place, to the text
// that dumping the whole document would give.
class ArrayWriter {
 public:
  // True if JSON spells text as it is: printable ASCII but for '"' and
  // '\\'.
  static bool isPlain(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  }

  explicit ArrayWriter(const ContentWriter& write) : write_(write) {}

  // False once a write failed.
  bool add(const Json& element) {
    startElement();
    text_.append(kIndent);
    // nlohmann escapes every newline inside a string, so each one left
    // starts a line of the element.
    for (const char c : dumped(element)) {
      text_.push_back(c);
      if (c == '\n') text_.append(kIndent);
    }
    return write_(text_);
  }

  // A file entry, as add(fileJson(...)) writes it.  Most paths need no
  // escaping, and for them the entry is written as it is: the manifest of a
  // million files took 2.9 s through JSON values, 1.0 s so.
  bool addFile(const ManifestFile& file) {
    if (!isPlain(file.path) || !isPlain(file.sha256)) {
      return add(fileJson(file.path, file.bytes, file.sha256, file.verified));
    }
    startElement();
    char bytes[24];
    const std::to_chars_result end = std::to_chars(std::begin(bytes), std::end(bytes), file.bytes);
    text_.append("    {\n      \"path\": \"")
        .append(file.path)
        .append("\",\n      \"bytes\": ")
        .append(bytes, end.ptr)
        .append(",\n      \"sha256\": \"")
        .append(file.sha256)
        .append("\",\n      \"verified\": ")
        .append(file.verified ? "true" : "false")
        .append("\n    }");
    return write_(text_);
  }

  bool finish() { return write_(first_ ? "[]" : "\n  ]"); }

 private:
  static constexpr std::string_view kIndent = "    ";  // an element of a key of the top object

  // Starts text_ with what comes before an element.
  void startElement() {
    text_.assign(first_ ? "[\n" : ",\n");
    first_ = false;
  }

  const ContentWriter& write_;
  bool first_ = true;
  std::string text_;
};

bool writeNotes(const ContentWriter& write, const std::vector<EntryNote>& notes,
                const char* reasonKey) {
  ArrayWriter array(write);
  for (const EntryNote& note : notes) {
    if (!array.add(noteJson(note, reasonKey))) return false;
  }
  return array.finish();
}

// The top object's first keys, as dumping the whole document begins:
// "{\n  \"root\": ...,\n  \"verify\": ...,\n".
std::string documentHead(const std::filesystem::path& root, const char* verify) {
  Json head = Json::object();
  putText(head, "root", root.string());
  head["algorithm"] = "sha256";
  head["verify"] = verify;
  std::string text = dumped(head);
  constexpr std::string_view kClose = "\n}";
  text.resize(text.size() - kClose.size());
  text += ",\n";
  return text;
}

}  // namespace

nlohmann::ordered_json notesJson(const std::vector<EntryNote>& notes, const char* reasonKey) {
  Json list = Json::array();
  for (const EntryNote& note : notes) list.push_back(noteJson(note, reasonKey));
  return list;
}

Replacement writeManifestFile(const std::filesystem::path& target,
                              const std::filesystem::path& root, const char* verify,
                              std::size_t files, const ManifestFileAt& fileAt,
                              const JobOutcome& outcome, const std::function<bool()>& goOn) {
  return replaceFileWith(target, [&](const ContentWriter& write) {
    if (!write(documentHead(root, verify)) || !write("  \"files\": ")) return false;
    ArrayWriter array(write);
    ManifestFile file;
    for (std::size_t i = 0; i < files; ++i) {
      if (!goOn()) return false;
      if (!fileAt(i, file)) continue;
      if (!array.addFile(file)) return false;
    }
    return array.finish() && write(",\n  \"failures\": ") &&
           writeNotes(write, outcome.failures, "reason") && write(",\n  \"skipped\": ") &&
           writeNotes(write, outcome.skipped, "kind") && write("\n}\n");
  });
}

}  // namespace demo
