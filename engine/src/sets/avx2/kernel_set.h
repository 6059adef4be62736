// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX2 set, four doubles per register, for processors that report AVX2. Only its kernels and
// the routines built on them carry the wider instruction set, by target attribute; the rest of
// the program stays at the x86-64 baseline. The attribute names AVX2 alone and not FMA, so the
// compiler has no fused multiply-add to reach for: each product is rounded by its own multiply
// before a separate add, as in the plain loop.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define VELNOR_KERNEL_TARGET __attribute__((target("avx2")))

#include "sets/avx2/tile_kernels.h"
#include "sets/avx2/vector_kernels.h"
#include "sets/kernel_policy.h"
#include "velnor/register_limit.h"

namespace velnor::detail {

extern const RegisterLimitKernel kAvx2LimitKernel;

namespace {

struct Avx2Kernels : KernelPolicy<Avx2VectorKernels, Avx2TileKernels> {
  static bool is_supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;  // non-zero, not necessarily 1
  }
  static constexpr const RegisterLimitKernel& kLimitKernel = kAvx2LimitKernel;
};

}  // namespace
}  // namespace velnor::detail
