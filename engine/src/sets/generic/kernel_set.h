// SPDX-License-Identifier: Apache-2.0
#pragma once

// Portable kernels: the plain loops unrolled by four. Every element receives the operations of
// the plain loop in the same order, so the results are bitwise the same.

#include <cstddef>
#include <cstdint>

#include "sets/generic/tile_kernels.h"
#include "sets/generic/vector_kernels.h"
#include "sets/kernel_policy.h"
#include "sets/reference/kernel_set.h"

namespace velnor::detail {
namespace {

struct GenericKernels : KernelPolicy<GenericVectorKernels, GenericTileKernels> {
  static bool is_supported() { return true; }
  // Portable C++ promises no instruction wider than one double, so its limit is the scalar one.
  static constexpr const RegisterLimitKernel& kLimitKernel = kScalarLimitKernel;
};

}  // namespace
}  // namespace velnor::detail
