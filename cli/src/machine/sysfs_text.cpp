// SPDX-License-Identifier: Apache-2.0
#include "machine/sysfs_text.h"

#include <charconv>
#include <fstream>
#include <limits>

namespace velnor::cli {

// Fetches a line from a kernel text file and turns such text into checked values, with an empty
// optional for failure. One strict decimal reader serves the signed, cache-size and processor-list
// parsers, so stray characters and overflow fail in all of them. The parsers do not trim, so
// blanks have to be removed first. Trimming and splitting return views into the caller's text,
// which must outlive them.
std::optional<std::string> first_line(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string line;
  if (!std::getline(stream, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks alone ends here; substr would throw if given npos as its start.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<KeyAndValue> key_and_value(std::string_view line) {
  // Splits at the first colon, so later ones stay in the value: "a : b:c" gives "a" and "b:c".
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return KeyAndValue{trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  // from_chars reports a value beyond the type as an error, so nothing wraps.
  std::uint64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must reach the end of the text: "12K" gives none, not 12.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> hex_number(std::string_view text) {
  // Fewer than three characters cannot hold the prefix and a digit. The prefix is then cut off
  // because from_chars does not accept one: "0x1f" is read as "1f", which is 31.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  text.remove_prefix(2);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> small_integer(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const auto magnitude = whole_number(text);
  // Checked before the narrowing cast, so neither the cast nor the negation can overflow. A second
  // minus sign fails in whole_number.
  if (!magnitude || *magnitude > std::uint64_t{std::numeric_limits<std::int32_t>::max()}) {
    return std::nullopt;
  }
  const auto value = static_cast<std::int32_t>(*magnitude);
  return negative ? -value : value;
}

std::optional<std::uint64_t> parse_cache_size(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'M' || text.back() == 'G')) {
    // The suffixes are powers of 1024, so "32K" gives 32768; a number without a suffix is plain
    // bytes.
    unit = text.back() == 'K' ? 1024 : text.back() == 'M' ? 1024 * 1024 : 1024 * 1024 * 1024;
    text.remove_suffix(1);
  }
  const auto count = whole_number(text);
  // Dividing the maximum by the unit tests for overflow without causing it.
  if (!count || *count > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
  return *count * unit;
}

std::optional<std::vector<std::int32_t>> parse_cpu_list(std::string_view text) {
  // Marked in a set of every possible number, so that ranges repeated without end cost no more.
  std::vector<bool> named(std::size_t{kHighestCpuNumber} + 1);
  const auto cpu_number = [](std::string_view item) -> std::optional<std::int32_t> {
    const auto value = whole_number(item);
    if (!value || *value > std::uint64_t{kHighestCpuNumber}) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  };
  // Takes one item a turn. Empty text names no processors and gives an empty list, not none, while
  // an empty item before a comma is malformed.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t dash = item.find('-');
    const auto first = cpu_number(item.substr(0, dash));
    // A lone number is a range of one. "0-3,8" marks 0 to 3, then 8, and a reversed range such as
    // "3-1" is refused.
    const auto last = dash == std::string_view::npos ? first : cpu_number(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    for (std::int32_t cpu = *first; cpu <= *last; ++cpu)
      named[static_cast<std::size_t>(cpu)] = true;
  }
  std::vector<std::int32_t> cpus;
  // Reading the marks in index order sorts the numbers and drops repeats, which callers that
  // binary-search the list rely on.
  for (std::size_t cpu = 0; cpu < named.size(); ++cpu) {
    if (named[cpu]) cpus.push_back(static_cast<std::int32_t>(cpu));
  }
  return cpus;
}

// Counts distinct processors: "0-3,2" gives 4.
std::optional<std::int32_t> count_cpu_list(std::string_view text) {
  const auto cpus = parse_cpu_list(text);
  if (!cpus) return std::nullopt;
  return static_cast<std::int32_t>(cpus->size());
}

}  // namespace velnor::cli
