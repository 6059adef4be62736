// SPDX-License-Identifier: Apache-2.0
#include "fleet_test_kernel_sets.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

// The plain set's policy first, as every set's file has its own: it gives the solvers' target.
// clang-format off
#include "sets/reference/kernel_set.h"
#include "registry/make_kernel_set.h"
// clang-format on

namespace velnor::testing {
namespace {

// This daxpy hides the inherited one, and the other vector kernels stay the plain ones. With n of
// zero or less nothing is flipped, since y may then have no element to touch.
struct BitFlipVectorKernels : detail::PlainVectorKernels {
  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    detail::PlainVectorKernels::daxpy(n, a, x, sx, y, sy);
    if (n > 0) y[0] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(y[0]) ^ 1U);
  }
};

// Each daxpy done a hundred times, all but the last on a copy, each on the one before so that
// none can be left out: about a hundredth of the plain set's rate on any machine. Work, not a
// wait on the clock: a loaded CPU slows the other hosts' work and not a wait, which would bring
// this set near their rate.
struct SlowVectorKernels : detail::PlainVectorKernels {
  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    thread_local std::vector<double> copy;
    copy.resize(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i) copy[static_cast<std::size_t>(i)] = y[sy + i];
    for (int repeat = 1; repeat < 100; ++repeat) {
      detail::PlainVectorKernels::daxpy(n, a, x, sx, copy.data(), 0);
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
