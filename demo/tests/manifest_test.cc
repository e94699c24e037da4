// SPDX-License-Identifier: MIT
#include "job/manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vorpa/snapshot/put_text.h"

#include "case_name.h"
#include "file_size_limit.h"
#include "temp_tree.h"
#include "written_files.h"

namespace demo {
namespace {

using Json = nlohmann::ordered_json;
using vorpa::snapshot::putText;

// One input, given both to the writer under test and to the model that says what it should write.
// The position of a file in files is the i that fileAt is asked for.
struct ManifestCase {
  const char* name;
  std::string root;
  const char* verify;
  std::vector<std::optional<ManifestFile>> files;  // nullopt: a file not listed
  std::vector<EntryNote> failures;
  std::vector<EntryNote> skipped;
};

// gtest finds this by argument-dependent lookup. Printing just the name keeps thousands of paths
// and raw control bytes out of the test output.
void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.name; }

// Failures and skipped entries share the EntryNote type and differ only in the key that its reason
// is written under: "reason" for the first, "kind" for the second.
Json notesModel(const std::vector<EntryNote>& notes, const char* reasonKey) {
  Json list = Json::array();
  for (const EntryNote& note : notes) {
    Json entry = Json::object();
    // The path goes in first because ordered_json keeps insertion order: for a path that is not
    // UTF-8, putText adds path_base64 as well, and that key has to stand before the reason.
    putText(entry, "path", note.path);
    entry[reasonKey] = note.reason;
    list.push_back(entry);
  }
  return list;
}

// The manifest as one dump of the whole document, which is how it was
// rendered before it was written an entry at a time.
std::string wholeDocument(const ManifestCase& c) {
  // The order of the assignments below is the order of the keys in the expected text, so moving
  // one changes what the writer is held to.
  Json manifest = Json::object();
  putText(manifest, "root", c.root);
  manifest["algorithm"] = "sha256";
  manifest["verify"] = c.verify;
  Json files = Json::array();
  for (const std::optional<ManifestFile>& file : c.files) {
    // A file that is not listed leaves no element behind, not even a null.
    if (!file) continue;
    Json entry = Json::object();
    putText(entry, "path", file->path);
    entry["bytes"] = file->bytes;
    entry["sha256"] = file->sha256;
    entry["verified"] = file->verified;
    files.push_back(entry);
  }
  manifest["files"] = files;
  manifest["failures"] = notesModel(c.failures, "reason");
  manifest["skipped"] = notesModel(c.skipped, "kind");
  // The replace handler turns bytes that are not UTF-8 into U+FFFD; the default one would throw on
  // a reason such as the one in the NotUtf8 case, which is stored as it is.
  return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

// The digest is 64 times the letter a, the length of a SHA-256 in hex; the manifest only has to
// copy it, so it need not match any content.
ManifestFile file(std::string path, std::uintmax_t bytes = 3, bool verified = true) {
  return {std::move(path), bytes, std::string(64, 'a'), verified};
}

// Writes c's manifest to target; gives the result, and in calls
// the i fileAt was called with.
Replacement writeCase(const ManifestCase& c, const std::filesystem::path& target,
                      std::vector<std::size_t>& calls, const std::function<bool()>& goOn) {
  JobOutcome outcome;
  outcome.failures = c.failures;
  outcome.skipped = c.skipped;
  return writeManifestFile(
      target, c.root, c.verify, c.files.size(),
      [&](std::size_t i, ManifestFile& out) {
        // Recorded before the check for nullopt, so that calls also shows the files that turn out
        // not to be listed.
        calls.push_back(i);
        if (!c.files[i]) return false;
        out = *c.files[i];
        return true;
      },
      outcome, goOn);
}

const auto kAlways = [] { return true; };

// Spells the format out by hand. The other cases compare with wholeDocument, which could share a
// mistake with the writer; this one can't. The nullopt must vanish from files, and the lone byte
// FF must appear as U+FFFD plus its base64, "/w==".
TEST(ManifestFile, IsTheDocumentItsFormatSays) {
  const TempTree tree;
  const ManifestCase c{"Literal",
                       "/data",
                       "stamps",
                       {file("a/b", 12, false), std::nullopt},
                       {{"x", "Permission denied"}},
                       {{"\xFF", "FIFO"}}};
  std::vector<std::size_t> calls;
  const Replacement result = writeCase(c, tree.root() / "m.json", calls, kAlways);
  EXPECT_TRUE(result.replaced);
  // The raw string is interrupted once, since escapes such as \xEF mean nothing inside it.
  EXPECT_EQ(contentOf(tree.root() / "m.json"), R"({
  "root": "/data",
  "algorithm": "sha256",
  "verify": "stamps",
  "files": [
    {
      "path": "a/b",
      "bytes": 12,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "verified": false
    }
  ],
  "failures": [
    {
      "path": "x",
      "reason": "Permission denied"
    }
  ],
  "skipped": [
    {
      "path": ")"
                                               "\xEF\xBF\xBD"  // U+FFFD, as UTF-8
                                               R"(",
      "path_base64": "/w==",
      "kind": "FIFO"
    }
  ]
}
)");
}

class ManifestFileMatches : public ::testing::TestWithParam<ManifestCase> {};

// The target already holds "old", so each case also shows that an existing file is replaced in
// full, with nothing of it left over.
TEST_P(ManifestFileMatches, TheWholeDocumentsDump) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "old");
  std::vector<std::size_t> calls;
  const Replacement result = writeCase(GetParam(), target, calls, kAlways);
  EXPECT_TRUE(result.replaced);
  EXPECT_EQ(result.error, "");
  const std::string written = contentOf(target);
  const std::string expected = wholeDocument(GetParam());
  // On a mismatch EXPECT_EQ would print both texts, which run to megabytes for the largest cases;
  // those report only their sizes.
  if (expected.size() < 10000) {
    EXPECT_EQ(written, expected);
  } else {
    EXPECT_TRUE(written == expected)
        << "a manifest of " << written.size() << " bytes, not " << expected.size();
  }
  // fileAt must be asked for 0, 1, 2 and so on, once each and in order, nullopt entries included.
  // With no files both lists are empty.
  std::vector<std::size_t> inOrder(GetParam().files.size());
  for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
  EXPECT_EQ(calls, inOrder);
}

// Enough files for the manifest to fill the write buffer several times,
// each path with a byte that is escaped.
ManifestCase pastTheBuffer() {
  ManifestCase c{"PastTheBuffer", "/data", "content", {}, {}, {}};
  for (int i = 0; i < 12000; ++i) {
    // True for 7, 1007 and so on up to 11007: 12 files are unlisted, each with a failure instead,
    // and 11988 are listed.
    if (i % 1000 == 7) {
      c.files.emplace_back();
      c.failures.push_back({"dir/failed-" + std::to_string(i), "Input/output error"});
    } else {
      c.files.push_back(file("dir/" + std::string(80, 'p') + "\t" + std::to_string(i),
                             static_cast<std::uintmax_t>(i)));
    }
  }
  return c;
}

// One path longer than the write buffer, as a tree thousands of
// directories deep has.
ManifestCase deepPath() {
  std::string path;
  // Four bytes a round make a path of 1,200,000 bytes. The newline needs an escape and FF is not
  // UTF-8, so the path is written both with replacements and as base64.
  for (int i = 0; i < 300000; ++i) path += "d\n\xFF/";
  ManifestCase c{"DeepPath", "/data", "content", {file(path)}, {}, {}};
  return c;
}

// The cases go from empty lists to text that JSON has to escape or replace: sequences cut short,
// control bytes, quotes, and the largest size the type holds. NoFileListed and NoFiles must both
// give an empty files array, though only the first has files to ask for.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ManifestFileMatches,
    ::testing::Values(
        ManifestCase{"NoFiles", "/data", "content", {}, {}, {}},
        ManifestCase{"NoFileListed",
                     "relative/root",
                     "content",
                     {std::nullopt, std::nullopt},
                     {{"a", "Permission denied"}, {"b", "file changed as we read it"}},
                     {}},
        ManifestCase{"NotUtf8",
                     "/data/\xFF\xFEroot",
                     "content",
                     {file("bad-\xFF-name"), file("cut-\xC3"), file("ok-\xC3\xA9")},
                     {{"\xE2\x82", "a reason that is not \xFF UTF-8"}},
                     {{"\x80", "FIFO"}}},
        ManifestCase{"ControlBytes",
                     "/da\tta\n",
                     "stamps",
                     {file("new\nline", 0), file("tab\tand\x01\x1F\x7F"),
                      file("quote\"back\\slash/", std::numeric_limits<std::uintmax_t>::max()),
                      file("\xE2\x80\xA8separator\r", 1, false)},
                     {{"nul\x02", "No such file or directory"}},
                     {{"sock\x1B[2J", "socket"}, {"link", "symbolic link"}}},
        ManifestCase{"FailuresAndSkipped",
                     "/data",
                     "content",
                     {std::nullopt, file("a"), std::nullopt, file("b", 4, false), std::nullopt},
                     {{"x", "Permission denied"}, {"y/z", "Input/output error"}},
                     {{"fifo", "FIFO"}, {"dev", "block device"}, {"s", "socket"}}},
        pastTheBuffer(), deepPath()),
    CaseName());

TEST(ManifestFile, StopsWhenToldAndKeepsTheOldFile) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "the good manifest\n");
  ManifestCase c = pastTheBuffer();
  std::size_t asked = 0;
  std::vector<std::size_t> calls;
  // Says yes 8000 times and no on the 8001st. As exactly 8000 files are then asked for, goOn has
  // to be called once before each file and nowhere else until then.
  const Replacement result = writeCase(c, target, calls, [&] { return ++asked <= 8000; });
  EXPECT_FALSE(result.replaced);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.error, "stopped");
  EXPECT_EQ(calls.size(), 8000U);
  EXPECT_EQ(contentOf(target), "the good manifest\n");
  // Nothing but m.json may remain in the directory, so a partly written file must be gone too.
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

TEST(ManifestFile, AFailedWriteEndsTheListingAndKeepsTheOldFile) {
  const TempTree tree;
  const std::filesystem::path target = tree.write("m.json", "the good manifest\n");
  const ManifestCase c = pastTheBuffer();  // some 3 MB of manifest
  std::vector<std::size_t> calls;
  Replacement result;
  {
    // The block ends the limit's lifetime before the checks run; result is declared outside it to
    // outlast it.
    const FileSizeLimit limit(4096);
    result = writeCase(c, target, calls, kAlways);
  }
  EXPECT_FALSE(result.replaced);
  // A failed write and a requested stop both leave replaced false; stopped is what tells them
  // apart.
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.error, "File too large");
  // No file is asked for once the buffer's first write failed.
  EXPECT_LT(calls.size(), c.files.size() / 2);
  EXPECT_EQ(contentOf(target), "the good manifest\n");
  EXPECT_EQ(otherEntries(tree.root(), "m.json"), 0);
}

}  // namespace
}  // namespace demo
