// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "velnor/kernel_set.h"
#include "velnor/run.h"

namespace velnor {

// Returns the bytes a run of order n with this solver, thread count and kernel set allocates: the
// system, the solution and pivots, and for the blocked solver a workspace per thread, sized for
// the set's tile, and, on more than one, the shared multipliers and plans. The threads' stacks,
// address space rather than storage, are not counted.
std::uint64_t run_footprint_bytes(std::int32_t n, Solver solver, std::int32_t threads,
                                  const KernelSet& kernels);

}  // namespace velnor
