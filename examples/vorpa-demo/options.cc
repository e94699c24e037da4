#include "options.h"

#include <CLI/CLI.hpp>

namespace demo {

ParsedOptions parseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  DemoOptions& options = parsed.options;
  CLI::App app(
      "Checksums a directory tree in phases (scan, hash, verify, manifest) and shows their "
      "progress live through vorpa.  With no directory it makes a data set in a temporary "
      "directory and removes it at the end.",
      "vorpa-demo");
  app.add_option("directory", options.directory, "Tree to checksum")->check(CLI::ExistingDirectory);
  app.add_option("-m,--manifest", options.manifest,
                 "Where to write the manifest (default: beside a generated data set, or "
                 "vorpa-demo-manifest.json in the current directory)");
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
  app.add_flag("--plain", options.plain,
               "A line per phase change and per second, even on a terminal");
  app.add_flag("--json", options.json, "Print the summary as JSON");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    parsed.exitStatus = app.exit(error);
  }
  return parsed;
}

}  // namespace demo
