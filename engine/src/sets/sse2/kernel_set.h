// SPDX-License-Identifier: Apache-2.0
#pragma once

// SSE2 kernels, two doubles per register: the x86-64 baseline, so every x86-64 processor runs
// them. Each element gets the plain loop's operations in the plain loop's order: the product is
// rounded by its own multiply before a separate add, and only idamax's search order differs,
// with the same answer.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "sets/kernel_policy.h"
#include "sets/sse2/tile_kernels.h"
#include "sets/sse2/vector_kernels.h"
#include "velnor/register_limit.h"

namespace velnor::detail {

extern const RegisterLimitKernel kSse2LimitKernel;

namespace {

struct Sse2Kernels : KernelPolicy<Sse2VectorKernels, Sse2TileKernels> {
  static bool is_supported() { return true; }
  static constexpr const RegisterLimitKernel& kLimitKernel = kSse2LimitKernel;
};

}  // namespace
}  // namespace velnor::detail
