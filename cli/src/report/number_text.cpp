// SPDX-License-Identifier: Apache-2.0
#include "report/number_text.h"

#include <cmath>
#include <cstdio>

namespace velnor::cli {

// Formats numbers as text without consulting the locale for separators.
std::string grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Working from the right keeps earlier positions valid: 1234567 gets a comma at 4, then at 1.
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return value < 0 ? "-" + digits : digits;
}

std::string grouped_whole(double value) {
  // NaN fails both comparisons and so ends as "nan"; llround has no usable result for these
  // values.
  if (!std::isfinite(value)) return value > 0 ? "inf" : (value < 0 ? "-inf" : "nan");
  return grouped(std::llround(value));
}

std::string hex_bits(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
  return text;
}

std::string hex_text(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace velnor::cli
