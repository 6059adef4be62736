// SPDX-License-Identifier: Apache-2.0
#include "runs/point_key.h"

namespace velnor::cli {

RunSetup run_setup(const PointKey& point) {
  // A pinned point gives a one-element span over the optional's own storage, an unpinned one an
  // empty span.
  return RunSetup{.kernels = point.kernels,
                  .solver = point.solver,
                  .threads = point.threads,
                  .cpus = point.cpu ? std::span<const std::int32_t>(&*point.cpu, 1)
                                    : std::span<const std::int32_t>()};
}

}  // namespace velnor::cli
