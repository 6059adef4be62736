// SPDX-License-Identifier: Apache-2.0
#include "machine/memory_limit.h"

#include <sys/resource.h>

#include <charconv>
#include <fstream>
#include <string_view>
#include <vector>

namespace velnor::cli {
namespace {

// A v1 group without a limit shows one near 2^63; anything this large is no limit.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

// Skips leading blanks, reads the digits and ignores whatever follows them, so "  2048 kB" gives
// 2048. Text that begins with no digit, such as "max", and a number beyond 64 bits both give none.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// The first line of a file, as a number of bytes; none for "max", a missing file or other text.
std::optional<std::uint64_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string line;
  if (!std::getline(stream, line)) return std::nullopt;
  return parse_number(line);
}

// A "Key:   123 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::uint64_t> read_kilobyte_field(const std::filesystem::path& file,
                                                 std::string_view key) {
  std::ifstream stream(file);
  for (std::string line; std::getline(stream, line);) {
    const std::string_view text = line;
    // The colon must come straight after the key, so a longer field name that merely begins with
    // the key is passed over. The size test keeps the index inside the line.
    if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ':') continue;
    const std::optional<std::uint64_t> kilobytes = parse_number(text.substr(key.size() + 1));
    // Checked before multiplying, since a product beyond 64 bits would wrap to a small, plausible
    // figure.
    if (!kilobytes || *kilobytes > UINT64_MAX / 1024) return std::nullopt;
    return *kilobytes * 1024;
  }
  return std::nullopt;
}

// Use can stand above a limit, and an unsigned subtraction would then wrap: a limit of 100 with
// 130 used leaves 0, not a huge number.
std::uint64_t left_beside(std::uint64_t limit, std::uint64_t used) {
  return limit > used ? limit - used : 0;
}

// What the limits of a group and of each one above it leave: the least of them.
std::optional<std::uint64_t> group_room(const std::filesystem::path& hierarchy,
                                        std::string_view group, const char* limit_file,
                                        const char* usage_file) {
  std::optional<std::uint64_t> room;
  // The leading slash has to go, because joining an absolute path with operator/ would discard the
  // hierarchy. For "/" nothing remains, and the hierarchy itself is used.
  const std::filesystem::path below = std::filesystem::path(group).relative_path();
  std::filesystem::path directory = below.empty() ? hierarchy : hierarchy / below;
  // Walks from the group up to the hierarchy's top: "/a/b" reads hierarchy/a/b, then hierarchy/a,
  // then hierarchy. The second stop condition ends the walk at a path that is its own parent,
  // should the hierarchy never be met.
  for (;;) {
    const std::optional<std::uint64_t> limit = read_bytes(directory / limit_file);
    // A level without a usable limit adds nothing, but the walk goes on, as a group above may
    // still have one. Where the usage cannot be read it counts as 0, so the whole limit is taken
    // as left.
    if (limit && *limit < kNoLimit) {
      const std::uint64_t left =
          left_beside(*limit, read_bytes(directory / usage_file).value_or(0));
      // The least room wins, not the lowest limit: a group with 6 GB left below one with 3 GB left
      // has 3 GB.
      if (!room || left < *room) room = left;
    }
    if (directory == hierarchy || directory.parent_path() == directory) break;
    directory = directory.parent_path();
  }
  return room;
}

// Whether a v1 line's comma-separated controllers include the memory one.
bool names_memory(std::string_view controllers) {
  while (!controllers.empty()) {
    const auto comma = controllers.find(',');
    // Compares whole items, so "cpu,memory" matches at its second item, while a longer name that
    // contains the word does not. With no comma left, substr takes the rest.
    if (controllers.substr(0, comma) == "memory") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

// The memory limit of the process's control groups and of those above them: what the least of
// them leaves.
std::optional<MemoryLimit> control_group_limit(const std::filesystem::path& root) {
  std::optional<MemoryLimit> tightest;
  for (const MemoryGroup& group : memory_groups(root)) {
    const char* limit_file = group.unified ? "memory.max" : "memory.limit_in_bytes";
    const std::optional<std::uint64_t> room =
        group_room(group.hierarchy, group.path, limit_file,
                   group.unified ? "memory.current" : "memory.usage_in_bytes");
    // On a tie the group listed first is kept.
    if (room && (!tightest || *room < tightest->bytes)) {
      tightest = MemoryLimit{*room, "that its control group's memory limit leaves (", false};
      tightest->what.append(limit_file).push_back(')');
    }
  }
  return tightest;
}

}  // namespace

// Each line has the form "id:controllers:path", and just the first two colons split it, so a path
// may hold colons of its own. "0::/app" gives a unified group "/app", and "5:cpu,memory:/job"
// gives a v1 group "/job". An unreadable file gives an empty list.
std::vector<MemoryGroup> memory_groups(const std::filesystem::path& root) {
  std::ifstream stream(root / "proc/self/cgroup");
  std::vector<MemoryGroup> groups;
  for (std::string line; std::getline(stream, line);) {
    const auto first = line.find(':');
    // Without a first colon the search must not go on, as npos + 1 wraps to 0 and would start
    // again from the beginning.
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (line.starts_with("0::")) {
      groups.push_back({root / "sys/fs/cgroup", group, true});
    } else if (names_memory(controllers)) {
      groups.push_back({root / "sys/fs/cgroup/memory", group, false});
    }
  }
  return groups;
}

MemorySources this_process_memory_sources() {
  MemorySources sources;
  rlimit limit{};
  // The soft limit is the one the kernel enforces. A failed call leaves the limit unset, the same
  // as unlimited.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    sources.address_space_limit = limit.rlim_cur;
  }
  return sources;
}

std::vector<MemoryLimit> memory_limits(const MemorySources& sources) {
  std::vector<MemoryLimit> limits;
  if (const auto available = read_kilobyte_field(sources.root / "proc/meminfo", "MemAvailable")) {
    limits.push_back({*available, "of memory available (MemAvailable)", false});
  }
  if (sources.address_space_limit) {
    // An unreadable VmSize counts as 0, which makes the whole limit appear to be left.
    const std::uint64_t in_use =
        read_kilobyte_field(sources.root / "proc/self/status", "VmSize").value_or(0);
    limits.push_back({left_beside(*sources.address_space_limit, in_use),
                      "that its address-space limit leaves (ulimit -v)", true});
  }
  if (auto group = control_group_limit(sources.root)) limits.push_back(std::move(*group));
  return limits;
}

std::optional<MemoryLimit> tightest_memory_limit(const MemorySources& sources) {
  std::vector<MemoryLimit> limits = memory_limits(sources);
  std::optional<MemoryLimit> tightest;
  for (MemoryLimit& limit : limits) {
    // The strict comparison keeps the earlier entry on a tie, so the order in which memory_limits
    // adds its bounds decides which one is named.
    if (!tightest || limit.bytes < tightest->bytes) tightest = std::move(limit);
  }
  return tightest;
}

}  // namespace velnor::cli
