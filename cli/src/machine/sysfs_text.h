// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading the small text files of sysfs and procfs. Their contents are trusted no further than
// any input: every number is range-checked, so odd or hostile files give "unknown", never a
// wrapped or overflowed value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::cli {

// The highest processor number a list may name; no kernel numbers processors beyond it.
inline constexpr std::int32_t kHighestCpuNumber = 65535;

// Returns the first line of a file without its trailing spaces, or none when it cannot be read.
std::optional<std::string> first_line(const std::filesystem::path& file);

// Returns the text without the spaces and tabs around it (and a line's trailing carriage return).
std::string_view trimmed(std::string_view text);

// A "key : value" line of /proc/cpuinfo and its like, both sides without surrounding spaces and
// tabs; none when the line has no colon.
struct KeyAndValue {
  std::string_view key;
  std::string_view value;
};
std::optional<KeyAndValue> key_and_value(std::string_view line);

// Returns the value of decimal digits alone, or none when the text is anything else or too large.
std::optional<std::uint64_t> whole_number(std::string_view text);

// Returns the value of "0x" and hexadecimal digits, such as a microcode revision, or none when the
// text is anything else or too large.
std::optional<std::uint64_t> hex_number(std::string_view text);

// Returns a whole number that fits an int32_t, allowing one leading minus sign.
std::optional<std::int32_t> small_integer(std::string_view text);

// Returns the bytes of a sysfs cache size such as "32K", "512K" or "8M", none when they would not
// fit 64 bits.
std::optional<std::uint64_t> parse_cache_size(std::string_view text);

// Returns the processors a sysfs list such as "0-3,8,10-11" names, in increasing order without
// repeats, or none when it is malformed or names one above kHighestCpuNumber.
std::optional<std::vector<std::int32_t>> parse_cpu_list(std::string_view text);

// Returns how many processors a sysfs list names (see parse_cpu_list).
std::optional<std::int32_t> count_cpu_list(std::string_view text);

}  // namespace velnor::cli
