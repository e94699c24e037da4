// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/positional_arguments.h"
#include "report/format.h"
#include "vorpa/snapshot/visible_text.h"
#include "vorpa/watch/labels.h"
#include "vorpa/watch/push.h"

namespace demo {
namespace {

// Turns the command line into a ParsedOptions: the options, or an exit status when the run must
// not go on. parseOptions declares each option to CLI11 with a validator, lets the parser write
// the values straight into the result, and then makes the checks that involve several options or
// the file system. Each failure prints to stderr and sets kExitUsage. numberFrom builds the
// validators for numbers, and parseServeAddress serves both to check --serve and to convert it.
constexpr const char* kDescription =
    "Checksums a directory tree in phases (scan, hash, verify, manifest) and shows their "
    "progress live through vorpa.  With no directory it makes a data set in a temporary "
    "directory and removes it at the end.";

// Printed below the option list by --help. The statuses listed here have to agree with the kExit
// constants and with the 128 + signal rule, so change them together.
constexpr const char* kFooter =
    "The manifest (path, size and SHA-256 of every file) goes to FILE with --manifest; without "
    "it, into a temporary directory that is removed at the end, beside the generated data set "
    "when there is no directory.\n"
    "\n"
    "Exit status:\n"
    "  0    every file hashed and verified; entries that are not regular files are skipped\n"
    "       and do not count as failures\n"
    "  1    a file failed, the manifest could not be written, the job could not run, or\n"
    "       standard output could not be written\n"
    "  2    the command line was not understood\n"
    "  129  ended by SIGHUP, 130 by SIGINT (Ctrl-C), 131 by SIGQUIT, 141 by SIGPIPE, 143 by\n"
    "       SIGTERM\n"
    "A push that fails (--push), the final one included, is reported on stderr and leaves the\n"
    "exit status as the job made it: the job's result is not the gateway's; a success\n"
    "timestamp that never arrives is what the gateway's watchers see.";

// Accepts a finite number from low to high, or exactly `alone` when it is
// given.  CLI11's own range checks print a double's limits in full; this
// one prints the bounds as they were written.
CLI::Validator numberFrom(double low, double high, std::optional<double> alone = std::nullopt) {
  // Built once and captured by the validator, for its message. --max-rate, with bounds 0.001 and
  // 1048576 and 0 alone, reads "0 or a number from 0.001 to 1048576".
  std::string range = printed("a number from %.10g to %.10g", low, high);
  if (alone) range = printed("%.10g or ", *alone) + range;
  return CLI::Validator(
      [low, high, alone, range](const std::string& text) -> std::string {
        // strtod sets errno on a range error but does not clear it on success, so a value left by
        // an earlier call would look like a failure.
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The whole text must be the number: an empty text leaves end at its start, "5x" leaves
        // end at the x, and 1e999 sets ERANGE.
        const bool whole = end != text.c_str() && *end == '\0' && errno != ERANGE;
        // strtod also reads "inf" and "nan", which isfinite refuses. An unset alone compares
        // unequal to every value, so without it only the range counts.
        if (whole && std::isfinite(value) && ((value >= low && value <= high) || value == alone)) {
          return {};
        }
        return "must be " + range + ", not " + text;
      },
      "NUMBER");
}

// CLI11's usage line, but for the hidden positional that catches stray
// words: "[OPTIONS] [directory]".
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    return "Usage: " + name + " [OPTIONS] [directory]\n";
  }
};

// The first of labels that Prometheus sets on every target ("job",
// "instance"), or "" when there is none.
std::string targetLabel(const std::vector<std::pair<std::string, std::string>>& labels) {
  // Names are compared exactly, case included, and the first match in command-line order is the
  // one reported.
  for (const auto& [name, value] : labels) {
    if (name == "job" || name == "instance") return name;
  }
  return {};
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const defined
// without it would be local to this file.
const char* const kDemoVersion = VORPA_DEMO_VERSION;

std::optional<std::pair<std::string, int>> parseServeAddress(const std::string& text) {
  // The last colon splits the text, since an IPv6 address has colons of its own: "[::1]:0" gives
  // "[::1]" and "0". Without a colon the whole text is the port.
  const std::size_t colon = text.rfind(':');
  std::string address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  // The brackets only set an IPv6 address apart from the port, so they are taken off: "[::1]"
  // becomes "::1". "[]" becomes empty and is refused below.
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  // Five digits at most and nothing but digits, so std::stoi below can neither throw nor overflow,
  // and a sign or a space is refused. ":8080" fails too, for its empty address.
  if (address.empty() || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int number = std::stoi(port);
  // Five digits can still be too large: 65535 passes, 70000 does not.
  if (number > 65535) return std::nullopt;
  return std::make_pair(address, number);
}

int defaultJobs() {
  // hardware_concurrency() may return 0 when the number is unknown; the clamp makes that 1 thread.
  // 4 cores give 4, and 16 give 8.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U));
}

// Works in three steps: declare the options, parse, then check what CLI11 was not told. The caller
// must look at exitStatus before it uses options, because an early return leaves them partly
// filled.
ParsedOptions parseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  // The option callbacks below capture this reference, so they write into parsed while app.parse()
  // runs.
  DemoOptions& options = parsed.options;
  CLI::App app(kDescription, "vorpa-demo");
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("vorpa-demo ") + kDemoVersion);
  // Every positional word is taken, so that a stray one is named rather than
  // read as the directory.
  std::string firstWord;
  // Takes the positional words after the first; takeDirectory judges them once the parse is over.
  std::vector<std::string> otherWords;
  app.formatter(std::make_shared<UsageFormatter>());
  CLI::Option* directory =
      app.add_option("directory", firstWord, "Tree to checksum")->type_name("DIR");
  // An empty group name hides the option from the help, while the parser still fills it.
  app.add_option("stray", otherWords)->group("");
  app.add_option("-m,--manifest", options.manifest,
                 "Write the manifest to this file and keep it (default: a temporary directory, "
                 "removed at the end)");
  app.add_option("--files", options.dataSet.files, "Files in the generated data set")
      ->check(numberFrom(3, 100000))
      ->capture_default_str();
  app.add_option("--mib", options.dataSet.mebibytes,
                 "About this many MiB in the generated data set (the small files' sizes are "
                 "drawn at random around their mean)")
      ->check(numberFrom(1, 65536))
      ->capture_default_str();
  app.add_option("--large-mib", options.largeFileMib,
                 "Files of at least this many MiB get a nested phase of their own")
      ->check(numberFrom(0.001, 1048576))
      ->capture_default_str();
  // The option stays unset when it is not given, which differs from 0: unset picks the default for
  // the kind of run, 0 asks for no limit.
  app.add_option("--max-rate", options.maxMibPerSecond,
                 "Read at most this many MiB/s, 0 for no limit (default: 128 for the generated "
                 "data set, so that its phases can be watched; no limit for a directory)")
      ->check(numberFrom(kMinMibPerSecond, kMaxMibPerSecond, 0.0));
  app.add_flag("--verify-by-stamps", options.verifyByStamps,
               "Verify a file by its device, inode, size and times instead of reading it "
               "again; the summary, the JSON and the manifest say so");
  app.add_option("-j,--jobs", options.jobs,
                 "Threads that scan the tree and hash its files (default: the cores, at most 8)")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  app.add_flag("--plain", options.plain,
               "A line per phase change and per second, even on a terminal");
  app.add_flag("--json", options.json, "Print the summary as JSON");
  // The pointer is kept because --linger needs this option and the check after the parse counts
  // its uses.
  CLI::Option* serve =
      app.add_option_function<std::string>(
             "--serve",
             [&options](const std::string& text) {
               // CLI11 runs the check below before this callback, so the text is known to parse
               // and the result is dereferenced without a test.
               const auto address = parseServeAddress(text);
               options.serveAddress = address->first;
               options.servePort = address->second;
             },
             "Serve the progress at http://ADDR:PORT/ (a live page, /metrics for Prometheus, "
             "/progress.json, /events); ADDR is 127.0.0.1 unless given, PORT 0 picks a free "
             "port, and the URL goes to stderr")
          ->type_name("[ADDR:]PORT")
          ->check(CLI::Validator(
              [](const std::string& text) -> std::string {
                // The same parser as in the callback, so the check and the conversion cannot
                // disagree on what is valid.
                return parseServeAddress(text) ? "" : "must be [ADDR:]PORT with PORT 0 to 65535";
              },
              ""));
  app.add_option("--linger", options.lingerSeconds,
                 "With --serve, keep serving the final state this many seconds after the job, "
                 "so that a scraper sees the end (Ctrl-C ends it sooner)")
      ->check(numberFrom(0, 86400))
      ->needs(serve);
  app.add_option_function<std::vector<std::string>>(
         "--label",
         [&options](const std::vector<std::string>& labels) {
           for (const std::string& label : labels) {
             // The first equals sign splits, so a value may hold more of them: "query=a=b" gives
             // query and "a=b". The check below ensures there is one; without it, npos + 1 would
             // wrap to 0 and the whole word would be both name and value.
             const std::size_t equals = label.find('=');
             options.labels.emplace_back(label.substr(0, equals), label.substr(equals + 1));
           }
         },
         "With --serve or --push, a label that every metric carries, such as task=nightly; "
         "repeatable (not job or instance, which Prometheus gives the target itself)")
      ->type_name("NAME=VALUE")
      // One label an occurrence, each kept: the word after it is not a label.
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](const std::string& label) -> std::string {
            // Only the form is checked here; the names and values go to checkLabels once all of
            // them are collected.
            return label.find('=') == std::string::npos ? "must be NAME=VALUE" : "";
          },
          ""));
  // Only the path is stored during the parse; the file is read at the end, after the other checks
  // have passed.
  std::string webConfigPath;
  CLI::Option* webConfig =
      app.add_option("--web-config", webConfigPath,
                     "With --serve or --push, a web-configuration file as Prometheus exporters "
                     "read it: tls_server_config (cert_file, key_file, client_auth_type, "
                     "client_ca_file, min_version) and basic_auth_users (name: bcrypt hash) for "
                     "the server; push_client_config (basic_auth: username, password or "
                     "password_file; tls_config: ca_file, cert_file, key_file, server_name, "
                     "insecure_skip_verify) for the pushes")
          ->type_name("FILE");
  CLI::Option* push =
      app.add_option_function<std::string>(
             "--push", [&options](const std::string& url) { options.pushUrl = url; },
             "Push the metrics (those of /metrics, and at the end "
             "vorpa_job_last_success_timestamp_seconds or "
             "vorpa_job_last_failure_timestamp_seconds) "
             "to the Pushgateway at URL, http:// or https://, every --push-interval and once at "
             "the end, whatever ends the job but SIGKILL")
          ->type_name("URL")
          ->check(CLI::Validator(vorpa::watch::checkPushUrl, ""));
  app.add_option("--push-interval", options.pushIntervalSeconds,
                 "With --push, seconds from one push to the next")
      ->check(numberFrom(0.1, 86400))
      ->capture_default_str()
      ->needs(push);
  app.add_option("--push-job", options.pushJob, "With --push, the job label of the pushes")
      ->check(CLI::Validator(
          [](const std::string& name) -> std::string { return name.empty() ? "is empty" : ""; },
          ""))
      ->capture_default_str()
      ->needs(push);
  app.add_option("--push-instance", options.pushInstance,
                 "With --push, the instance label of the pushes (default: the host name)")
      ->needs(push);
  try {
    // --help and --version also leave by an exception derived from ParseError, so the handler
    // below ends successful runs as well as failed ones.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 prints the help or the error; its own statuses (105, 109, ...)
    // become the one usage status.  An error quotes the arguments, which
    // may hold any bytes: each of its lines is printed escaped.
    std::ostringstream message;
    // Help and version text goes to std::cout and gives 0; an error goes into message and gives a
    // nonzero status.
    const int status = app.exit(error, std::cout, message);
    std::istringstream lines(message.str());
    for (std::string line; std::getline(lines, line);) {
      std::cerr << vorpa::snapshot::visibleText(line) << '\n';
    }
    // Set to 0 for help and version too: it is the presence of a status, not its value, that tells
    // the caller to stop.
    parsed.exitStatus = status == 0 ? kExitSuccess : kExitUsage;
    return parsed;
  }
  std::vector<std::string> positionals;
  // count() tells whether a word was given, which an empty firstWord would not: an empty argument
  // is still passed on to be checked. The first word goes in before the others to keep the command
  // line's order.
  if (directory->count() > 0) positionals.push_back(firstWord);
  positionals.insert(positionals.end(), otherWords.begin(), otherWords.end());
  // Sets options.directory on success. The message comes back already escaped, so it is printed as
  // it is.
  if (const std::string stray = takeDirectory(positionals, options.directory); !stray.empty()) {
    std::cerr << stray << '\n';
    parsed.exitStatus = kExitUsage;
    return parsed;
  }
  // CLI11's needs() asks for every option it names, so "one of these two" has to be checked by
  // hand. With both --label and --web-config given, the message names --label.
  const char* needsServeOrPush = !options.labels.empty()  ? "--label"
                                 : webConfig->count() > 0 ? "--web-config"
                                                          : nullptr;
  // The checks form one chain, so the first that fails prints the only message.
  if (needsServeOrPush != nullptr && serve->count() == 0 && push->count() == 0) {
    std::cerr << needsServeOrPush << " requires --serve or --push\n";
    parsed.exitStatus = kExitUsage;
  } else if (const std::string wrong = vorpa::watch::checkLabels(options.labels); !wrong.empty()) {
    // The message is escaped because it may quote a label, which can hold any bytes from the
    // command line.
    std::cerr << "--label: " << vorpa::snapshot::visibleText(wrong) << '\n';
    parsed.exitStatus = kExitUsage;
  } else if (const std::string reserved = targetLabel(options.labels); !reserved.empty()) {
    // Prometheus would rename it exported_job (or exported_instance) on
    // every sample, so the query a user writes would find nothing.
    std::cerr << "--label: \"" << reserved
              << "\" is a label Prometheus gives the target itself; choose another name, such "
                 "as task\n";
    parsed.exitStatus = kExitUsage;
  } else if (!webConfigPath.empty()) {
    // Fills options.webConfig and returns an empty string on success, else the reason. It comes
    // last in the chain, so a command line already refused does not touch the file.
    const std::string unread = vorpa::watch::loadWebConfig(webConfigPath, options.webConfig);
    if (!unread.empty()) {
      std::cerr << "--web-config: " << vorpa::snapshot::visibleText(unread) << '\n';
      parsed.exitStatus = kExitUsage;
    }
  }
  // exitStatus is still unset here when every check passed, which tells the caller to run the job.
  return parsed;
}

}  // namespace demo
