// SPDX-License-Identifier: Apache-2.0
#pragma once

// The checks of option values on the runner's command line and the fleet's, so that both refuse
// a value in the same words.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::cli {

// Returns a CLI11 check from a function that says what is wrong with a value, in a usage
// message's words ("must be on or off, not 'x'"), or nothing when the value is good.
template <class Problem>
CLI::Validator option_check(Problem problem) {
  return CLI::Validator(
      [problem](std::string& text) -> std::string { return problem(text).value_or(""); }, "");
}

// Returns what is wrong with a value that should be a whole number from min to max, or else the
// word where one is given: "must be a whole number from 1 to 1024 or all, not 'x'".
std::optional<std::string> whole_number_problem(std::string_view text, std::uint64_t min,
                                                std::uint64_t max, std::string_view word = {});

// Returns the check of a whole number from min to max, or else the word where one is given.
CLI::Validator whole_number_check(std::uint64_t min, std::uint64_t max, std::string_view word = {});

}  // namespace velnor::cli
