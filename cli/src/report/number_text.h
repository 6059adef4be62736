// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

namespace velnor::cli {

// Returns a number with thousands separated by commas, whatever the locale, e.g. 2,040.
std::string grouped(std::int64_t value);

// Returns a value rounded to a whole number and grouped, e.g. 98,240; inf, -inf or nan for no
// number.
std::string grouped_whole(double value);

// Returns 64 bits as 0x and sixteen hexadecimal digits.
std::string hex_bits(std::uint64_t bits);

// Returns a value as 0x and its hexadecimal digits, as the kernel writes a microcode revision or
// a PPIN.
std::string hex_text(std::uint64_t value);

}  // namespace velnor::cli
