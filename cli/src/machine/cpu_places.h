// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velnor::cli {

// Where a logical CPU sits: its physical core and package, as the system numbers them (-1 when
// it does not say).
struct CpuPlace {
  std::int32_t cpu = 0;
  std::int32_t core = -1;
  std::int32_t package = -1;
  std::int32_t core_index = -1;  // one number per physical core of the machine; -1: unknown
};

// Returns the logical CPUs this process may run on (its affinity mask), in increasing order.
std::vector<std::int32_t> allowed_cpus();

// Returns the place of each CPU, from the machine's topology.
std::vector<CpuPlace> places_of(std::span<const std::int32_t> cpus);

// Restricts the calling thread to these CPUs; returns whether the system agreed.
bool pin_calling_thread(std::span<const std::int32_t> cpus);

}  // namespace velnor::cli
