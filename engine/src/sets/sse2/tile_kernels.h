// SPDX-License-Identifier: Apache-2.0
#pragma once

// The SSE2 tile kernels of the blocked factorisation.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

// The blocked factorisation's tile: 4 rows (two registers down each column) by up to 4
// columns, 8 accumulators. SSE2 has no broadcast load: each pivot-row entry is loaded and
// duplicated.
struct Sse2TileKernels : PlainTileKernels<4, 4> {
  template <std::int32_t kColumns>
  static void update_columns(std::int32_t steps, const double* m, const double* const* u,
                             double* const* c) {
    __m128d acc[std::size_t{kColumns}][2];
    for (std::int32_t j = 0; j < kColumns; ++j) {
      acc[j][0] = _mm_loadu_pd(c[j]);
      acc[j][1] = _mm_loadu_pd(c[j] + 2);
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      const __m128d ma = _mm_load_pd(m);
      const __m128d mb = _mm_load_pd(m + 2);
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m128d b = _mm_load1_pd(u[j] + s);
        acc[j][0] = _mm_add_pd(acc[j][0], _mm_mul_pd(b, ma));
        acc[j][1] = _mm_add_pd(acc[j][1], _mm_mul_pd(b, mb));
      }
    }
    for (std::int32_t j = 0; j < kColumns; ++j) {
      _mm_storeu_pd(c[j], acc[j][0]);
      _mm_storeu_pd(c[j] + 2, acc[j][1]);
    }
  }
};

}  // namespace
}  // namespace velnor::detail
