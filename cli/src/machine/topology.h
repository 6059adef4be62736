// SPDX-License-Identifier: Apache-2.0
#pragma once

// Which logical processors the machine has, which core and package each belongs to, and which
// caches they share: from hwloc where the build has it, otherwise from sysfs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velnor::cli {

// One logical processor (a hardware thread).
struct LogicalCpu {
  std::int32_t cpu = 0;         // the operating system's number, as sched_setaffinity takes it
  std::int32_t package = -1;    // the package (socket) number, -1 when unknown
  std::int32_t core = -1;       // the core's number as the system gives it, -1 when unknown
  std::int32_t core_index = 0;  // its core's position in Topology::cores
};

// One physical core and the hardware threads that share it.
struct Core {
  std::int32_t package = -1;
  std::int32_t core = -1;
  std::vector<std::int32_t> threads;  // by increasing number
};

// One cache of the machine.
struct Cache {
  std::string type;  // "Data", "Instruction" or "Unified"
  std::int32_t level = 0;
  std::uint64_t size = 0;          // bytes
  std::vector<std::int32_t> cpus;  // the processors it serves, by increasing number
  std::int32_t num_sharing = 0;    // how many, 0 when the system does not say
};

struct Topology {
  std::vector<LogicalCpu> cpus;                // by increasing number
  std::vector<Core> cores;                     // in the order the system lists them
  std::vector<Cache> caches;                   // by level, type and first processor
  std::optional<std::string> processor_model;  // as hwloc names it
  std::string source;                          // "hwloc" or "sysfs"
};

// Returns this machine's topology: hwloc's where the build has hwloc and it loads, sysfs's
// otherwise; every online processor, whether or not this process may run on it.
Topology read_topology();

// Returns the topology sysfs gives under a directory laid out as /sys/devices/system/cpu.
Topology read_sysfs_topology(const std::filesystem::path& cpu_root);

// Returns the processor of that number, or null when the topology has none.
const LogicalCpu* find_cpu(const Topology& topology, std::int32_t cpu);

// Returns the hardware threads of the core that runs a processor, itself among them; none when
// the topology does not know the processor.
std::span<const std::int32_t> core_threads(const Topology& topology, std::int32_t cpu);

// Returns the caches that serve a processor, by level then type.
std::vector<const Cache*> caches_of(const Topology& topology, std::int32_t cpu);

}  // namespace velnor::cli
