// SPDX-License-Identifier: Apache-2.0
#include "machine/topology_hwloc.h"

namespace velnor::cli::detail {

// Built where no hwloc for the target is at hand (the aarch64 cross build): sysfs serves.
std::optional<Topology> read_hwloc_topology() { return std::nullopt; }

}  // namespace velnor::cli::detail
