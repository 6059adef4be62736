// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velnor::cli {

// A bound on the memory a run may still take, and what sets it.
struct MemoryLimit {
  std::uint64_t bytes = 0;
  std::string what;  // follows "N GB", e.g. "of memory available (MemAvailable)"
  // Whether it bounds each process on its own (the address space), rather than every process of
  // the machine or of the control group together.
  bool per_process = false;
};

// Where the bounds are read: a directory holding proc/ and sys/ ("/" for this machine), and the
// process's address-space limit (RLIMIT_AS), none when unlimited.
struct MemorySources {
  std::filesystem::path root = "/";
  std::optional<std::uint64_t> address_space_limit;
};

// A control group of the memory controller that the process belongs to.
struct MemoryGroup {
  std::filesystem::path hierarchy;  // where its hierarchy is mounted, under the root
  std::string path;                 // the group within it, "/" for the top
  bool unified = false;             // cgroup v2; otherwise v1's memory hierarchy
};

// Returns the process's memory control groups, as /proc/self/cgroup under the root names them.
std::vector<MemoryGroup> memory_groups(const std::filesystem::path& root);

// This process's sources: the root directory and its own RLIMIT_AS.
MemorySources this_process_memory_sources();

// Returns every bound known: what the machine has available (MemAvailable), what the
// address-space limit leaves beside the address space already in use (VmSize), and the least of
// what the memory limits of the process's control group and of each one above it leave beside
// their use (cgroup v2 memory.max, v1 memory.limit_in_bytes).
std::vector<MemoryLimit> memory_limits(const MemorySources& sources);

// Returns the tightest of what the machine has available (MemAvailable), what the address-space
// limit leaves beside the address space already in use (VmSize), and what the memory limit of
// the process's control group and of each one above it leaves beside its use (cgroup v2
// memory.max, v1 memory.limit_in_bytes); none when nothing is known.
std::optional<MemoryLimit> tightest_memory_limit(const MemorySources& sources);

}  // namespace velnor::cli
