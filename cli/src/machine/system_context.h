// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "machine/topology.h"

namespace velnor::cli {

// One cache of processor 0, as the kernel describes it.
struct CacheInfo {
  std::string type;  // "Data", "Instruction" or "Unified"
  std::int32_t level = 0;
  std::uint64_t size = 0;        // bytes
  std::int32_t num_sharing = 0;  // logical processors sharing it
};

// Where a report was made, beside what made it, for readers comparing figures across machines.
struct SystemContext {
  std::string date;  // local time, ISO 8601 with the offset from UTC
  std::string host_name;
  std::int32_t num_cpus = 0;          // logical processors online
  std::int32_t num_cpus_allowed = 0;  // those this process may run on
  std::vector<CacheInfo> caches;
  std::optional<std::string> frequency_governor;
  std::string kernel_release;  // of the operating system
};

// Returns the context of this machine and process now.
SystemContext current_system_context();

// Returns the caches that serve a processor, in the report's form, by level then type.
std::vector<CacheInfo> cache_infos(const Topology& topology, std::int32_t cpu);

// Returns a time as local ISO 8601 text with its offset, e.g. 2026-12-24T09:44:06+00:00.
std::string iso_local_time(std::time_t time);

}  // namespace velnor::cli
