// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vorpa/snapshot/visible_text.h"

namespace demo {
namespace {

// The arguments leave out the program name, which parse() puts in front. A status of 0 or more is
// the one the run must end with.
struct ParseCase {
  std::vector<std::string> arguments;
  int status;  // -1: parsing lets the run go on
};

// Escaped: some of the arguments are escape sequences, which would act on
// the terminal that lists the tests.
void PrintTo(const ParseCase& parseCase, std::ostream* out) {
  for (const std::string& argument : parseCase.arguments)
    *out << vorpa::snapshot::visibleText(argument) << ' ';
  *out << "-> " << parseCase.status;
}

// Parses the arguments with what CLI11 prints to std::cerr caught, and
// what it prints to std::cout in output when asked.
ParsedOptions parse(std::vector<std::string> arguments, std::string& errors,
                    std::string* output = nullptr) {
  // CLI11 takes the first argument as the program's name and does not parse it as an option or a
  // directory.
  arguments.insert(arguments.begin(), "vorpa-demo");
  std::vector<char*> argv;
  argv.reserve(arguments.size());
  // The pointers lead into the strings of arguments, which must not be changed or moved from here
  // until parseOptions returns; a short string's characters would move along with it.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  std::ostringstream caught;
  // rdbuf returns the buffer it replaces. Both originals have to be put back before this function
  // returns, because caught and help end with it and the global streams would be left pointing at
  // destroyed buffers.
  std::streambuf* const original = std::cerr.rdbuf(caught.rdbuf());
  std::ostringstream help;
  std::streambuf* const originalOut = std::cout.rdbuf(help.rdbuf());
  ParsedOptions parsed = parseOptions(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(originalOut);
  std::cerr.rdbuf(original);
  errors = caught.str();
  if (output != nullptr) *output = help.str();
  return parsed;
}

class ParseOptionsTest : public testing::TestWithParam<ParseCase> {};

// A run that may go on must leave std::cerr empty, so a warning fails the case as well. For
// kExitSuccess just the status is checked, since help goes to std::cout.
TEST_P(ParseOptionsTest, EndsWithTheDocumentedStatusAndAShortMessage) {
  std::string errors;
  const ParsedOptions parsed = parse(GetParam().arguments, errors);
  if (GetParam().status < 0) {
    EXPECT_FALSE(parsed.exitStatus.has_value()) << errors;
    EXPECT_EQ(errors, "");
    return;
  }
  // An ASSERT, as the next line dereferences the optional.
  ASSERT_TRUE(parsed.exitStatus.has_value());
  EXPECT_EQ(*parsed.exitStatus, GetParam().status);
  if (GetParam().status == kExitUsage) {
    EXPECT_NE(errors, "");
    EXPECT_LT(errors.size(), 160U) << errors;
    // A bound printed in full, as DBL_MAX once was, is a long run of digits.
    EXPECT_FALSE(std::regex_search(errors, std::regex("[0-9]{16}"))) << errors;
    // An argument quoted back never brings a control byte with it.
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << errors;
  }
}

// Several rows sit on both sides of a bound: 2 files are refused and 3 accepted, a rate of 0 is
// accepted but a large file of 0 MiB is not. Others test dependence: --label is refused alone and
// accepted with either --serve or --push, and --linger is refused without --serve. The directory
// rows need "/" to exist and /no/such/directory not to.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseOptionsTest,
    testing::Values(
        ParseCase{{}, -1}, ParseCase{{"--help"}, kExitSuccess}, ParseCase{{"--max-rate", "0"}, -1},
        ParseCase{{"--max-rate", "1048576"}, -1}, ParseCase{{"--max-rate", "-1"}, kExitUsage},
        ParseCase{{"--max-rate", "1e999"}, kExitUsage},
        ParseCase{{"--max-rate", "nan"}, kExitUsage}, ParseCase{{"--max-rate", "2M"}, kExitUsage},
        ParseCase{{"--large-mib", "0.5"}, -1}, ParseCase{{"--large-mib", "0"}, kExitUsage},
        ParseCase{{"--large-mib", "inf"}, kExitUsage}, ParseCase{{"--files", "3"}, -1},
        ParseCase{{"--files", "2"}, kExitUsage}, ParseCase{{"--files", "3.5"}, kExitUsage},
        ParseCase{{"--files", "100001"}, kExitUsage}, ParseCase{{"--mib", "0"}, kExitUsage},
        ParseCase{{"--mib", "many"}, kExitUsage}, ParseCase{{"--bogus"}, kExitUsage},
        ParseCase{{"--max-rate", "\x1b[2J"}, kExitUsage},
        ParseCase{{"--\x1b]0;title\x07"}, kExitUsage},
        ParseCase{{"/no/such/directory"}, kExitUsage}, ParseCase{{"--serve", "0"}, -1},
        ParseCase{{"--serve", "[::1]:8080", "--linger", "5"}, -1},
        ParseCase{{"--serve", "65536"}, kExitUsage}, ParseCase{{"--serve", "host:"}, kExitUsage},
        ParseCase{{"--serve", ":80"}, kExitUsage}, ParseCase{{"--linger", "5"}, kExitUsage},
        ParseCase{{"--serve", "0", "--label", "task=a=b"}, -1},
        ParseCase{{"--serve", "0", "--label", "a=1", "--label", "b=2", "/"}, -1},
        ParseCase{{"--serve", "0", "--label", "phase=1"}, kExitUsage},
        ParseCase{{"--serve", "0", "--label", "job=nightly"}, kExitUsage},
        ParseCase{{"--serve", "0", "--label", "task=a", "--label", "instance=b"}, kExitUsage},
        ParseCase{{"--serve", "0", "--label", "\x1b[2J=x"}, kExitUsage},
        ParseCase{{"--serve", "0", "--label", "novalue"}, kExitUsage},
        ParseCase{{"--label", "task=a"}, kExitUsage},
        ParseCase{{"--web-config", "/dev/null"}, kExitUsage},
        ParseCase{{"--push", "http://127.0.0.1:9091", "--label", "task=a"}, -1},
        ParseCase{{"--push", "https://[::1]/gw", "--push-interval", "0.5"}, -1},
        ParseCase{{"--push", "gateway:9091"}, kExitUsage},
        ParseCase{{"--push", "http://user:secret@gw"}, kExitUsage},
        ParseCase{{"--push", "http://gw/\x1b[2J"}, kExitUsage},
        ParseCase{{"--push-interval", "5"}, kExitUsage},
        ParseCase{{"--push-job", "nightly"}, kExitUsage},
        ParseCase{{"--push", "http://gw", "--push-interval", "0"}, kExitUsage},
        ParseCase{{"--push", "http://gw", "--push-job", ""}, kExitUsage}),
    [](const testing::TestParamInfo<ParseCase>& testCase) {
      // gtest wants unique names of letters, digits and underscores. The index keeps them unique
      // when different arguments turn into the same text: the row for --max-rate -1 becomes
      // case4_xxmaxxrate_x1.
      std::string name = "case" + std::to_string(testCase.index);
      for (const std::string& argument : testCase.param.arguments) {
        name += '_';
        // The cast is needed because isalnum is undefined for a negative char other than EOF.
        for (const char c : argument) name += std::isalnum(static_cast<unsigned char>(c)) ? c : 'x';
      }
      return name;
    });

// Both numbers, 2.5 and 1, are exact in binary, so EXPECT_EQ can compare them without a tolerance.
TEST(ParseOptions, KeepsTheValuesGiven) {
  std::string errors;
  const ParsedOptions parsed = parse(
      {"--max-rate", "2.5", "--large-mib", "1", "--manifest", "m.json", "--plain", "--json", "/"},
      errors);
  ASSERT_FALSE(parsed.exitStatus.has_value()) << errors;
  EXPECT_EQ(parsed.options.maxMibPerSecond, 2.5);
  EXPECT_EQ(parsed.options.largeFileMib, 1.0);
  EXPECT_EQ(parsed.options.manifest, "m.json");
  EXPECT_EQ(parsed.options.directory, "/");
  EXPECT_TRUE(parsed.options.plain);
  EXPECT_TRUE(parsed.options.json);
}

// The first parse gives only the URL and so shows the defaults; the second sets the other three.
// The slash in "a/b" and the space in "box 1" must come back as given, so any encoding for a URL
// has to happen after parsing.
TEST(ParseOptions, PushDefaultsAndValues) {
  std::string errors;
  ParsedOptions parsed = parse({"--push", "http://gw:9091"}, errors);
  ASSERT_FALSE(parsed.exitStatus.has_value()) << errors;
  EXPECT_EQ(parsed.options.pushUrl, "http://gw:9091");
  EXPECT_EQ(parsed.options.pushIntervalSeconds, 10.0);
  EXPECT_EQ(parsed.options.pushJob, "vorpa-demo");
  EXPECT_EQ(parsed.options.pushInstance, "");
  parsed = parse({"--push", "http://gw", "--push-interval", "2.5", "--push-job", "a/b",
                  "--push-instance", "box 1"},
                 errors);
  ASSERT_FALSE(parsed.exitStatus.has_value()) << errors;
  EXPECT_EQ(parsed.options.pushIntervalSeconds, 2.5);
  EXPECT_EQ(parsed.options.pushJob, "a/b");
  EXPECT_EQ(parsed.options.pushInstance, "box 1");
}

// A word that no option takes is named in the message, whichever place it
// has, rather than read as the directory.
struct StrayCase {
  std::vector<std::string> arguments;
  const char* named;  // the word the message must quote
};

// Apart from ParseOptionsTest because these rows also name the word that the message must quote.
class StrayArgumentTest : public testing::TestWithParam<StrayCase> {};

TEST_P(StrayArgumentTest, IsAUsageErrorThatNamesIt) {
  std::string errors;
  const ParsedOptions parsed = parse(GetParam().arguments, errors);
  ASSERT_TRUE(parsed.exitStatus.has_value());
  EXPECT_EQ(*parsed.exitStatus, kExitUsage);
  // The word is looked for in its visible form: the row that passes an escape byte expects the
  // four characters \x1b, not the byte itself.
  EXPECT_NE(errors.find(std::string("stray argument \"") + GetParam().named + "\""),
            std::string::npos)
      << errors;
  // One newline means the message is a single line, whatever the word holds.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// The rows with b=2 show that --label takes one value at a time: the word after a=1 is neither a
// second label nor, when no directory is given, the directory. In the row with "/" and "/tmp" the
// second word is stray even where it exists, as the directory has been given already.
INSTANTIATE_TEST_SUITE_P(
    Words, StrayArgumentTest,
    testing::Values(StrayCase{{"--serve", "0", "--label", "a=1", "b=2", "/"}, "b=2"},
                    StrayCase{{"--serve", "0", "--label", "a=1", "b=2"}, "b=2"},
                    StrayCase{{"--serve", "0", "--label", "a=1", "/", "b=2"}, "b=2"},
                    StrayCase{{"--push", "http://gw", "/", "--label", "a=1", "b=2"}, "b=2"},
                    StrayCase{{"/", "/tmp"}, "/tmp"}, StrayCase{{"/", "/", "/"}, "/"},
                    StrayCase{{"--plain", "/", "extra"}, "extra"},
                    StrayCase{{"/", "\x1b[2J"}, "\\x1b[2J"}),
    [](const testing::TestParamInfo<StrayCase>& testCase) {
      // The index alone is enough here, since the failure message prints the errors that were
      // caught.
      return "case" + std::to_string(testCase.index);
    });

TEST(ParseOptions, KeepsEveryLabelGivenOneAtATime) {
  std::string errors;
  const ParsedOptions parsed =
      parse({"--serve", "0", "--label", "a=1", "--label", "b=x=y", "/"}, errors);
  ASSERT_FALSE(parsed.exitStatus.has_value()) << errors;
  using Labels = std::vector<std::pair<std::string, std::string>>;
  // A label is split at its first equals sign, so b=x=y has the name b and the value x=y. Labels
  // keep the order they were given in.
  EXPECT_EQ(parsed.options.labels, (Labels{{"a", "1"}, {"b", "x=y"}}));
  EXPECT_EQ(parsed.options.directory, "/");
}

// CLI11 marks an option that takes several values with "..." in its help; that would suggest
// --label a=1 b=2, which the stray word cases refuse.
TEST(ParseOptions, HelpShowsOneLabelAnOccurrence) {
  std::string errors;
  std::string help;
  const ParsedOptions parsed = parse({"--help"}, errors, &help);
  ASSERT_EQ(parsed.exitStatus, kExitSuccess);
  EXPECT_NE(help.find("--label NAME=VALUE "), std::string::npos) << help;
  EXPECT_EQ(help.find("NAME=VALUE ..."), std::string::npos) << help;
  EXPECT_NE(help.find("Usage: vorpa-demo [OPTIONS] [directory]\n"), std::string::npos) << help;
  // The help must not mention stray words, as they are no argument a user can give.
  EXPECT_EQ(help.find("stray"), std::string::npos) << help;
}

TEST(ParseOptions, VersionIsTheProjectsAndEndsTheRunWell) {
  std::string errors;
  std::string output;
  const ParsedOptions parsed = parse({"--version"}, errors, &output);
  ASSERT_EQ(parsed.exitStatus, kExitSuccess);
  // The macro has to be a string literal, because it is joined to its neighbours at compile time.
  // The whole output is compared, so one extra line would fail.
  EXPECT_EQ(output, "vorpa-demo " VORPA_PROJECT_VERSION "\n");
  EXPECT_EQ(errors, "");
}

TEST(ServeAddressTest, SplitsAddressAndPortAndDefaultsToLoopback) {
  using Address = std::optional<std::pair<std::string, int>>;
  EXPECT_EQ(parseServeAddress("9464"), Address({"127.0.0.1", 9464}));
  EXPECT_EQ(parseServeAddress("0.0.0.0:0"), Address({"0.0.0.0", 0}));
  EXPECT_EQ(parseServeAddress("[::1]:65535"), Address({"::1", 65535}));
  // Each of these breaks one rule: no port, a port that is not a number or is above 65535, an
  // empty host, or characters after the port.
  for (const char* wrong : {"", "x", "-1", "65536", "123456", "host:", ":1", "1:2x", "[]:1"}) {
    EXPECT_EQ(parseServeAddress(wrong), std::nullopt) << wrong;
  }
}

}  // namespace
}  // namespace demo
