// SPDX-License-Identifier: Apache-2.0
#include "fleet_test_kernel_sets.h"

#include <bit>
#include <chrono>
#include <cstdint>

// The plain set's policy first, as every set's file has its own: it gives the solvers' target.
// clang-format off
#include "sets/reference/kernel_set.h"
#include "registry/make_kernel_set.h"
// clang-format on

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

// The plain tiles, the plain set's support and its limit kernel, with one of the vector kernels
// replaced.
template <class Vector>
struct TestKernels : detail::KernelPolicy<Vector, detail::PlainTileKernels<>> {
  static bool is_supported() { return true; }
  static constexpr const RegisterLimitKernel& kLimitKernel = detail::kScalarLimitKernel;
};
using BitFlipKernels = TestKernels<BitFlipVectorKernels>;
using SlowKernels = TestKernels<SlowVectorKernels>;

constinit const KernelSet kBitFlip = detail::make_kernel_set<BitFlipKernels>("bitflip");
constinit const KernelSet kSlow = detail::make_kernel_set<SlowKernels>("slow");
constinit const Solvers kBitFlipSolvers = detail::make_solvers<BitFlipKernels>(kBitFlip);
constinit const Solvers kSlowSolvers = detail::make_solvers<SlowKernels>(kSlow);

// Before main, so that every run on these sets finds their solvers.
const bool kSolversAdded = [] {
  add_solvers(kBitFlipSolvers);
  add_solvers(kSlowSolvers);
  return true;
}();

}  // namespace

const KernelSet& bit_flip_kernel_set() { return kBitFlip; }
const KernelSet& slow_kernel_set() { return kSlow; }

}  // namespace velnor::testing
