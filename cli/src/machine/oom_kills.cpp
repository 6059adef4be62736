// SPDX-License-Identifier: Apache-2.0
#include "machine/oom_kills.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

#include "machine/memory_limit.h"

namespace velnor::cli {
namespace {

// The value of the "oom_kill N" line of a file of such lines.
std::optional<std::uint64_t> oom_kill_line(const std::filesystem::path& file) {
  std::ifstream stream(file);
  constexpr std::string_view kKey = "oom_kill ";
  for (std::string line; std::getline(stream, line);) {
    // The space that ends the key matters: without it the "oom_kill_disable" line of
    // memory.oom_control would match too.
    if (!line.starts_with(kKey)) continue;
    std::uint64_t value = 0;
    const char* first = line.data() + kKey.size();
    const auto [end, error] = std::from_chars(first, line.data() + line.size(), value);
    if (error == std::errc{} && end != first) return value;
  }
  return std::nullopt;
}

}  // namespace

// A file without a readable count gets no entry, rather than a 0 that kills_between could mistake
// for a real starting point. The path is the key, so two readings are comparable only under the
// same root and groups.
OomKills read_oom_kills(const std::filesystem::path& root) {
  OomKills kills;
  const auto count = [&kills](const std::filesystem::path& file) {
    if (const std::optional<std::uint64_t> value = oom_kill_line(file)) {
      kills.counts[file.string()] = *value;
    }
  };
  for (const MemoryGroup& group : memory_groups(root)) {
    const std::filesystem::path below = std::filesystem::path(group.path).relative_path();
    const std::filesystem::path directory = group.hierarchy / below;
    count(directory / (group.unified ? "memory.events" : "memory.oom_control"));
  }
  count(root / "proc/vmstat");
  return kills;
}

// Takes the largest rise, not the sum, since one kill can show in several files: a group going
// from 2 to 3 and vmstat from 10 to 11 give 1. A file found in one reading only, or whose count
// fell, adds nothing.
std::uint64_t kills_between(const OomKills& earlier, const OomKills& later) {
  std::uint64_t most = 0;
  for (const auto& [file, before] : earlier.counts) {
    const auto after = later.counts.find(file);
    if (after != later.counts.end() && after->second > before) {
      most = std::max(most, after->second - before);
    }
  }
  return most;
}

}  // namespace velnor::cli
