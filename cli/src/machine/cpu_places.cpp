// SPDX-License-Identifier: Apache-2.0
#include "machine/cpu_places.h"

#include <sched.h>

#include "machine/topology.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {

// Lists the CPUs the process may use, finds each one's core and package in the machine's topology,
// and pins the calling thread to a chosen set. The topology is read once per places_of call, and a
// CPU it lacks keeps its entry, with -1 for everything unknown.
std::vector<std::int32_t> allowed_cpus() { return usable_processors(); }

std::vector<CpuPlace> places_of(std::span<const std::int32_t> cpus) {
  const Topology topology = read_topology();
  std::vector<CpuPlace> places;
  for (const std::int32_t cpu : cpus) {
    const LogicalCpu* found = find_cpu(topology, cpu);
    places.push_back(found == nullptr
                         ? CpuPlace{cpu, -1, -1, -1}
                         : CpuPlace{cpu, found->core, found->package, found->core_index});
  }
  return places;
}

bool pin_calling_thread(std::span<const std::int32_t> cpus) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (const std::int32_t cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &mask);
  // Pid 0 is the calling thread; the kernel refuses an empty mask, so an empty list returns false.
  return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

}  // namespace velnor::cli
