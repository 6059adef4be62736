// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace velnor::cli {

// Returns the conventional operations of a factor and solve of order n, 2n^3/3 + 2n^2, which
// every rate counts: to weigh runs of different orders, not to reproduce a run's own count.
inline double conventional_operations(std::int32_t n) {
  const double d = n;
  return 2.0 * d * d * d / 3.0 + 2.0 * d * d;
}

}  // namespace velnor::cli
