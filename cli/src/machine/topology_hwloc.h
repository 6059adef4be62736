// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

#include "machine/topology.h"

namespace velnor::cli::detail {

// Returns the topology hwloc finds, or none when the build has no hwloc or it fails to load.
std::optional<Topology> read_hwloc_topology();

}  // namespace velnor::cli::detail
