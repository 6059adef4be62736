// SPDX-License-Identifier: Apache-2.0
#include "fleet_test_kernel_sets.h"

#include <bit>
#include <chrono>
#include <cstdint>

#include "sets/builder.h"

namespace velnor::testing {
namespace {

struct BitFlipVectorKernels : detail::PlainVectorKernels {
  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    detail::PlainVectorKernels::daxpy(n, a, x, sx, y, sy);
    if (n > 0) y[0] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(y[0]) ^ 1U);
  }
};

struct SlowVectorKernels : detail::PlainVectorKernels {
  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
    detail::PlainVectorKernels::daxpy(n, a, x, sx, y, sy);
  }
};

const KernelSet kBitFlip =
    detail::make_kernel_set<BitFlipVectorKernels, detail::PlainTileKernels<>>(
        "bitflip", detail::always_supported);
const KernelSet kSlow = detail::make_kernel_set<SlowVectorKernels, detail::PlainTileKernels<>>(
    "slow", detail::always_supported);

}  // namespace

const KernelSet& bit_flip_kernel_set() { return kBitFlip; }
const KernelSet& slow_kernel_set() { return kSlow; }

}  // namespace velnor::testing
