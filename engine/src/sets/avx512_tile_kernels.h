#pragma once

// The AVX-512 tile kernels of the blocked factorisation. For the file that defines the AVX-512
// set alone: it sets VELNOR_KERNEL_TARGET to the AVX-512F target first.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#ifndef VELNOR_KERNEL_TARGET
#error "the AVX-512 set's file defines VELNOR_KERNEL_TARGET first"
#endif
#include "kernel_set_builder.h"

namespace velnor::detail {
namespace {

// The blocked factorisation's tile: 16 rows (two registers down each column) by up to 12
// columns, so 24 accumulators, 2 multiplier registers, a broadcast pivot-row entry and two
// products fill 29 of the 32 registers. The tiles's own steps keep the plain loops.
struct Avx512TileKernels : PlainTileKernels<16, 12> {
  // The accumulators sit in two flat arrays and the loops over columns are unrolled, so that GCC
  // keeps the whole tile in registers across the steps.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static void update_columns(std::int32_t steps, const double* m,
                                                  const double* const* u, double* const* c) {
    __m512d top[std::size_t{kColumns}];
    __m512d bottom[std::size_t{kColumns}];
    const double* entries[std::size_t{kColumns}];
#pragma GCC unroll 12
    for (std::int32_t j = 0; j < kColumns; ++j) {
      top[j] = _mm512_loadu_pd(c[j]);
      bottom[j] = _mm512_loadu_pd(c[j] + 8);
      entries[j] = u[j];
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      const __m512d ma = _mm512_loadu_pd(m);
      const __m512d mb = _mm512_loadu_pd(m + 8);
#pragma GCC unroll 12
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m512d b = _mm512_set1_pd(entries[j][s]);
        top[j] = _mm512_add_pd(top[j], _mm512_mul_pd(b, ma));
        bottom[j] = _mm512_add_pd(bottom[j], _mm512_mul_pd(b, mb));
      }
    }
#pragma GCC unroll 12
    for (std::int32_t j = 0; j < kColumns; ++j) {
      _mm512_storeu_pd(c[j], top[j]);
      _mm512_storeu_pd(c[j] + 8, bottom[j]);
    }
  }
};

}  // namespace
}  // namespace velnor::detail
