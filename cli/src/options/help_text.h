// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace velnor::cli {

// Returns the --help text: the description and each option with its value's name and its text,
// wrapped to fit 80 columns. Defaults and exclusions are said in the options' own texts.
std::string help_text(const CLI::App& app);

}  // namespace velnor::cli
