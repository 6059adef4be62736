// SPDX-License-Identifier: Apache-2.0
#include "system_context.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>

#include "machine.h"

namespace velnor::cli {
namespace {

// Gathers a description of the machine: date, host, processor counts, caches, governor and kernel
// release. current_system_context puts it together; the caches come from read_caches, which has
// read_cache parse the small text files of one cache at a time. Text that does not parse gives
// nullopt, and a fact the system will not tell falls back to 0 or "unknown". The parsers rest on
// whole_number, which takes decimal digits to the very end of the text, so "12x" and "" are both
// refused.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A missing or empty file gives nullopt, while a file holding just a newline gives an empty
// string. Trailing blanks go because whole_number would refuse them.
std::optional<std::string> first_line(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string line;
  if (!std::getline(stream, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<CacheInfo> read_cache(const std::filesystem::path& index_dir) {
  const auto level = first_line(index_dir / "level");
  const auto type = first_line(index_dir / "type");
  const auto size = first_line(index_dir / "size");
  const auto sharing = first_line(index_dir / "shared_cpu_list");
  if (!level || !type || !size) return std::nullopt;
  const auto level_number = whole_number(*level);
  const auto bytes = parse_cache_size(*size);
  if (!level_number || !bytes) return std::nullopt;
  // The sharing list is the one optional fact: missing or malformed, it is recorded as 0 and the
  // cache is still kept.
  const auto shared_by = sharing ? count_cpu_list(*sharing) : std::nullopt;
  return CacheInfo{*type, static_cast<std::int32_t>(*level_number), *bytes, shared_by.value_or(0)};
}

std::string host_name() {
  std::array<char, 256> name{};
  // The array starts zeroed and its last byte is held back, so the name ends in a null even if it
  // was cut short.
  if (gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
}

std::string kernel_release() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return names.release;
}

}  // namespace

std::optional<std::uint64_t> parse_cache_size(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'M' || text.back() == 'G')) {
    // "48K" is 48 * 1024 = 49152 bytes; without a suffix the number is taken as bytes.
    unit = text.back() == 'K' ? 1024 : text.back() == 'M' ? 1024 * 1024 : 1024 * 1024 * 1024;
    text.remove_suffix(1);
  }
  const auto count = whole_number(text);
  if (!count) return std::nullopt;
  return *count * unit;
}

// Adds up the items of a list: "0-3,8" gives 4 + 1 = 5. Empty text gives 0, and one malformed or
// descending item refuses the whole list.
std::optional<std::int32_t> count_cpu_list(std::string_view text) {
  std::int32_t count = 0;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t dash = item.find('-');
    const auto first = whole_number(item.substr(0, dash));
    // An item without a dash is a range of one, from first to first.
    const auto last = dash == std::string_view::npos ? first : whole_number(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    count += static_cast<std::int32_t>(*last - *first + 1);
  }
  return count;
}

std::vector<CacheInfo> read_caches(const std::filesystem::path& cache_dir) {
  // The kernel numbers the caches index0, index1, ... without gaps. Reading them by name, not
  // through a directory iterator, lets a failed allocation reach the caller as bad_alloc.
  std::vector<CacheInfo> caches;
  for (int i = 0;; ++i) {
    const std::filesystem::path index_dir = cache_dir / ("index" + std::to_string(i));
    if (!first_line(index_dir / "level")) break;
    // A cache whose details do not parse is left out, and the numbering goes on; the first index
    // without a readable level ends the loop.
    if (auto cache = read_cache(index_dir)) caches.push_back(std::move(*cache));
  }
  std::sort(caches.begin(), caches.end(), [](const CacheInfo& a, const CacheInfo& b) {
    return a.level != b.level ? a.level < b.level : a.type < b.type;
  });
  return caches;
}

std::string iso_local_time(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime writes the offset as +hhmm; ISO 8601's extended form, as JSON readers expect, is
  // +hh:mm.
  std::string result = text.data();
  // Two digits from the end, "+0200" becomes "+02:00"; the size check keeps the position within
  // the text.
  if (result.size() >= 5) result.insert(result.size() - 2, 1, ':');
  return result;
}

SystemContext current_system_context() {
  // sysconf returns -1 when it cannot tell, which is stored as 0 below.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return {
      .date = iso_local_time(std::time(nullptr)),
      .host_name = host_name(),
      .num_cpus = online > 0 ? static_cast<std::int32_t>(online) : 0,
      .num_cpus_allowed = usable_processor_count(),
      .caches = read_caches("/sys/devices/system/cpu/cpu0/cache"),
      .frequency_governor = frequency_governor(),
      .kernel_release = kernel_release(),
  };
}

}  // namespace velnor::cli
