// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace velnor::cli {

// The kernel's counts of processes its out-of-memory killer took, as far as this process can
// read them: in each of its memory control groups (cgroup v2 memory.events, v1
// memory.oom_control, "oom_kill N") and on the whole machine (/proc/vmstat "oom_kill N"), by
// the file each was read from.
struct OomKills {
  std::map<std::string, std::uint64_t> counts;
};

// Reads the counts under the root ("/" for this machine); a file the kernel does not have is
// left out.
OomKills read_oom_kills(const std::filesystem::path& root = "/");

// Returns how many more processes the later reading counts than the earlier, in the file that
// counts the most more: a SIGKILL while it rises came from the killer, not from a fault.
std::uint64_t kills_between(const OomKills& earlier, const OomKills& later);

}  // namespace velnor::cli
