// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX-512 set, eight doubles per register, for processors and operating systems that run
// AVX-512F. As for AVX2, only its kernels and the routines built on them carry the instruction
// set, and the target names AVX-512F alone, with no fused multiply-add to reach for.

#include <cpuid.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define VELNOR_KERNEL_TARGET __attribute__((target("avx512f")))

#include "sets/avx512/tile_kernels.h"
#include "sets/avx512/vector_kernels.h"
#include "sets/kernel_policy.h"
#include "velnor/register_limit.h"

namespace velnor::detail {

extern const RegisterLimitKernel kAvx512LimitKernel;

namespace {

struct Avx512Kernels : KernelPolicy<Avx512VectorKernels, Avx512TileKernels> {
  // The processor reports AVX-512F, and the operating system saves the registers' whole state on
  // a switch: the SSE and AVX state, the mask registers and both halves of the ZMM state (XCR0
  // bits 1, 2 and 5 to 7).
  static bool is_supported() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX512F) == 0) {
      return false;
    }
    std::uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr std::uint32_t kSavedState = 0xe6;
    return (low & kSavedState) == kSavedState;
  }
  static constexpr const RegisterLimitKernel& kLimitKernel = kAvx512LimitKernel;
};

}  // namespace
}  // namespace velnor::detail
