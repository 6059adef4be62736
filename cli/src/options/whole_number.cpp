// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/whole_number.h"

#include <algorithm>
#include <charconv>

namespace velnor::cli {

namespace {

// Reads plain decimal digits into 32-bit counts or 64-bit values, and returns nothing when the
// text is malformed or the value does not fit.
template <typename Number>
std::optional<Number> parse_decimal(std::string_view text) {
  // from_chars alone would accept a minus sign for a signed type, and digits followed by other
  // text.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int32_t> parse_count(std::string_view text, std::int32_t min, std::int32_t max) {
  const std::optional<std::int32_t> value = parse_decimal<std::int32_t>(text);
  // Both bounds are inclusive, so min and max themselves are accepted.
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_unsigned64(std::string_view text) {
  return parse_decimal<std::uint64_t>(text);
}

}  // namespace velnor::cli
