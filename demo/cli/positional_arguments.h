// SPDX-License-Identifier: MIT
// The words of the command line that belong to no option: the directory
// to checksum, and any stray word that a user meant for an option.

#ifndef VORPA_DEMO_POSITIONAL_ARGUMENTS_H_
#define VORPA_DEMO_POSITIONAL_ARGUMENTS_H_

#include <string>
#include <vector>

namespace demo {

// Takes the directory from words, the command line's positional arguments
// in order: none, or one that names a directory.  Sets directory to it (""
// for none) and returns "".  On error the result is a one-line message,
// escaped for a terminal, that names the word at fault ("stray argument
// \"b=2\": ...", "directory: \"x\": No such file or directory"), and
// directory is left as it was.  The stray word named is the first that
// looks like NAME=VALUE without naming a directory (a label that lost its
// --label), else the second word.
std::string takeDirectory(const std::vector<std::string>& words, std::string& directory);

}  // namespace demo

#endif  // VORPA_DEMO_POSITIONAL_ARGUMENTS_H_
