// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runner's way with a command line, for it and for a program that takes options of its own
// beside the runner's: its help text and its words for a line of the wrong shape.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velnor::cli {

// Returns the --help text: the description and each option with its value's name and its text,
// wrapped to fit 80 columns. Defaults and exclusions are said in the options' own texts.
std::string help_text(const CLI::App& app);

// Returns the first problem of the command line's shape, in the runner's own words: an unknown
// option, a stray argument, a missing value, a value given to a flag, an option given twice, two
// options that exclude each other. The values themselves are left to the options' checks.
std::optional<std::string> argument_problem(const CLI::App& app, int argc, const char* const* argv);

// A command line parted between a program's own options and the arguments it passes on.
struct ArgumentsParted {
  std::vector<std::string> own;     // the program's name, then its options with their values
  std::vector<std::string> others;  // everything else, in its order
};

// Parts the command line: the app's options, each with its value (a multi-valued option takes
// every argument up to the next that starts with "-"), and the rest. Returns the first problem
// of the app's own options' shape instead, in the words of argument_problem; the others are left
// to whoever takes them.
std::variant<ArgumentsParted, std::string> part_arguments(const CLI::App& app, int argc,
                                                          const char* const* argv);

}  // namespace velnor::cli
