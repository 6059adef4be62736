// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velnor::cli {

// Reads a decimal whole number in [min, max]; no sign, fraction, exponent or other base.
std::optional<std::int32_t> parse_count(std::string_view text, std::int32_t min, std::int32_t max);

// Reads a decimal whole number from 0 to 2^64 - 1, as parse_count does.
std::optional<std::uint64_t> parse_unsigned64(std::string_view text);

}  // namespace velnor::cli
