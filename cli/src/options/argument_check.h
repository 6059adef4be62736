// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace velnor::cli {

// Returns the first problem of the command line's shape, in the runner's own words: an unknown
// option, a stray argument, a missing value, a value given to a flag, an option given twice, two
// options that exclude each other. The values themselves are left to the options' checks.
std::optional<std::string> argument_problem(const CLI::App& app, int argc, const char* const* argv);

}  // namespace velnor::cli
