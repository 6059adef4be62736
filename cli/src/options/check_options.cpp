// SPDX-License-Identifier: Apache-2.0
#include "options/check_options.h"

#include <charconv>

namespace velnor::cli {

// Converts the texts of the stress options: a duration to seconds, and a load's name to its value
// and back. The parsers answer nullopt to any text they do not take, and load names must match
// exactly.
std::optional<std::int64_t> parse_duration(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  std::int64_t unit = 0;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    default:
      return std::nullopt;
  }
  // At least one character is left, thanks to the size test above, so front() has something to
  // read.
  const std::string_view digits = text.substr(0, text.size() - 1);
  if (digits.front() < '0' || digits.front() > '9') return std::nullopt;  // no sign
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Dividing the limit avoids an overflow in the product: for hours it is 2419200 / 3600 = 672, so
  // 672h passes and 673h does not.
  if (count < 1 || count > kMaxStressSeconds / unit) return std::nullopt;
  return count * unit;
}

std::optional<Load> parse_load(std::string_view text) {
  if (text == "all") return Load::all;
  if (text == "cycle") return Load::cycle;
  if (text == "both") return Load::both;
  return std::nullopt;
}

const char* load_name(Load load) {
  switch (load) {
    case Load::all:
      return "all";
    case Load::cycle:
      return "cycle";
    case Load::both:
      return "both";
  }
  return "both";
}

}  // namespace velnor::cli
