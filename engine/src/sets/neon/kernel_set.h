// SPDX-License-Identifier: Apache-2.0
#pragma once

// NEON kernels, two doubles per register: Advanced SIMD is part of every aarch64 processor.
// Each element gets the plain loop's operations in the plain loop's order: the product is
// rounded by its own multiply before a separate add. GCC writes these intrinsics as plain vector
// arithmetic and would fuse them into fmla but for -ffp-contract=off, which the build sets.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "sets/kernel_policy.h"
#include "sets/neon/tile_kernels.h"
#include "sets/neon/vector_kernels.h"
#include "velnor/register_limit.h"

namespace velnor::detail {

extern const RegisterLimitKernel kNeonLimitKernel;

namespace {

struct NeonKernels : KernelPolicy<NeonVectorKernels, NeonTileKernels> {
  static bool is_supported() { return true; }
  static constexpr const RegisterLimitKernel& kLimitKernel = kNeonLimitKernel;
};

}  // namespace
}  // namespace velnor::detail
