/*
 * Turns the command line into a ParsedOptions. Each option is bound by reference to a field of
 * parsed.options, so parsing writes straight into the result, and a field keeps its earlier value
 * when its option is absent. Validators run during the parse, so a rejected value ends in the same
 * catch as a request for help, and the caller learns of either through exitStatus.
 */
#include "options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace demo {
namespace {

// CLI11's ExistingDirectory says "does not exist" for any failure of
// stat, a loop of symbolic links included; this one gives the errno's text.
// It leaves the name out: the message goes to a terminal as it is.
std::string unusableDirectory(const std::string& path) {
  struct stat status {};
  // stat follows links, so a symbolic link to a directory is accepted.
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return "not a directory";
  // To CLI11 an empty string from a validator means the value passed; other text becomes the error
  // message.
  return {};
}

}  // namespace

int defaultJobs() {
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1, and
  // 16 cores into 8.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U));
}

ParsedOptions parseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  DemoOptions& options = parsed.options;
  CLI::App app(
      "Checksums a directory tree in phases (scan, hash, verify, manifest) and shows their "
      "progress live through vorpa.  With no directory it makes a data set in a temporary "
      "directory and removes it at the end.",
      "vorpa-demo");
  app.add_option("directory", options.directory, "Tree to checksum")
      ->check(CLI::Validator(unusableDirectory, "DIR", "directory"));
  app.add_option("-m,--manifest", options.manifest,
                 "Where to write the manifest (default: beside a generated data set, or "
                 "vorpa-demo-manifest.json in the current directory)");
  // capture_default_str reads the field at this point, so a default has to be in place before the
  // option is added to show up in the help.
  app.add_option("--files", options.dataSet.files, "Files in the generated data set")
      ->check(CLI::Range(3, 100000))
      ->capture_default_str();
  app.add_option("--mib", options.dataSet.mebibytes, "MiB in the generated data set")
      ->check(CLI::Range(1, 65536))
      ->capture_default_str();
  app.add_option("--large-mib", options.largeFileMib,
                 "Files of at least this many MiB get a nested phase of their own")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--max-rate", options.maxMibPerSecond,
                 "Read at most this many MiB/s, 0 for no limit (default: 128 for the generated "
                 "data set, so that its phases can be watched; no limit for a directory)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("-j,--jobs", options.jobs,
                 "Files hashed at the same time (default: the cores, at most 8)")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  app.add_flag("--plain", options.plain,
               "A line per phase change and per second, even on a terminal");
  app.add_flag("--json", options.json, "Print the summary as JSON");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 throws for --help as well; exit prints the help or the error and returns the status, 0
    // for help.
    parsed.exitStatus = app.exit(error);
  }
  return parsed;
}

}  // namespace demo
