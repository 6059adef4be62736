// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/option_check.h"

#include "velnor/runner/whole_number.h"

namespace velnor::cli {

// Checks that an option's text is a whole number within bounds or one permitted word, and words
// the refusal. The validator only wraps this function, so both give the same message.
std::optional<std::string> whole_number_problem(std::string_view text, std::uint64_t min,
                                                std::uint64_t max, std::string_view word) {
  // An empty word means that none is permitted; without the first test an empty text would match
  // it and pass.
  if (!word.empty() && text == word) return std::nullopt;
  if (const std::optional<std::uint64_t> value = parse_unsigned64(text);
      value && *value >= min && *value <= max) {
    return std::nullopt;
  }
  std::string problem =
      "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  if (!word.empty()) problem += " or " + std::string(word);
  return problem + ", not '" + std::string(text) + "'";
}

CLI::Validator whole_number_check(std::uint64_t min, std::uint64_t max, std::string_view word) {
  // The word is copied because the validator may outlive the characters the view points to.
  return option_check([min, max, word = std::string(word)](const std::string& text) {
    return whole_number_problem(text, min, max, word);
  });
}

}  // namespace velnor::cli
