// SPDX-License-Identifier: Apache-2.0
#include "whole_number.h"

#include <algorithm>
#include <charconv>

namespace velnor::cli {

// Reads a count between min and max, both included; the digit check refuses "-5", which from_chars
// would accept, and a number too large for 32 bits gives nullopt.
std::optional<std::int32_t> parse_count(std::string_view text, std::int32_t min, std::int32_t max) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace velnor::cli
