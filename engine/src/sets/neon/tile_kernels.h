// SPDX-License-Identifier: Apache-2.0
#pragma once

// The NEON tile kernels of the blocked factorisation.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

// The blocked factorisation's tile: 8 rows (four registers down each column) by up to 4
// columns, 16 accumulators of the 32 registers, with room for the multipliers, a broadcast
// pivot-row entry and the products.
struct NeonTileKernels : PlainTileKernels<8, 4> {
  // The accumulators sit in four flat arrays, the column pointers in a local copy, and the loops
  // over columns are unrolled, so that GCC keeps the tile in registers across the steps.
  template <std::int32_t kColumns>
  static void update_columns(std::int32_t steps, const double* m, const double* const* u,
                             double* const* c) {
    float64x2_t acc0[std::size_t{kColumns}], acc1[std::size_t{kColumns}];
    float64x2_t acc2[std::size_t{kColumns}], acc3[std::size_t{kColumns}];
    const double* entries[std::size_t{kColumns}];
#pragma GCC unroll 4
    for (std::int32_t j = 0; j < kColumns; ++j) {
      acc0[j] = vld1q_f64(c[j]), acc1[j] = vld1q_f64(c[j] + 2);
      acc2[j] = vld1q_f64(c[j] + 4), acc3[j] = vld1q_f64(c[j] + 6);
      entries[j] = u[j];
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      const float64x2_t m0 = vld1q_f64(m), m1 = vld1q_f64(m + 2);
      const float64x2_t m2 = vld1q_f64(m + 4), m3 = vld1q_f64(m + 6);
#pragma GCC unroll 4
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const float64x2_t b = vld1q_dup_f64(entries[j] + s);
        acc0[j] = vaddq_f64(acc0[j], vmulq_f64(b, m0));
        acc1[j] = vaddq_f64(acc1[j], vmulq_f64(b, m1));
        acc2[j] = vaddq_f64(acc2[j], vmulq_f64(b, m2));
        acc3[j] = vaddq_f64(acc3[j], vmulq_f64(b, m3));
      }
    }
#pragma GCC unroll 4
    for (std::int32_t j = 0; j < kColumns; ++j) {
      vst1q_f64(c[j], acc0[j]), vst1q_f64(c[j] + 2, acc1[j]);
      vst1q_f64(c[j] + 4, acc2[j]), vst1q_f64(c[j] + 6, acc3[j]);
    }
  }
};

}  // namespace
}  // namespace velnor::detail
