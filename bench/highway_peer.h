// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "peers.h"

namespace velnor::bench {

// What each Highway target compiles: its bit in Highway's target mask, and the routines.
struct HighwayTarget {
  std::int64_t bit;
  Solver solver;
  Kernels kernels;
};

}  // namespace velnor::bench
