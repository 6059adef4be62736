// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX2 vector kernels, four doubles per register. For the file that defines the AVX2 set
// alone: it sets VELNOR_KERNEL_TARGET to the AVX2 target first.

#include <immintrin.h>

#include <cstdint>

#ifndef VELNOR_KERNEL_TARGET
#error "the AVX2 set's file defines VELNOR_KERNEL_TARGET first"
#endif
#include "kernel_set_builder.h"

namespace velnor::detail {
namespace {

struct Avx2VectorKernels : PlainVectorKernels {
  // Clears the sign bit. For the comparisons idamax makes this is the same as the plain loop's
  // magnitude: only -0 differs (+0 here), and +0 and -0 compare equal.
  VELNOR_KERNEL_TARGET static __m256d magnitude(__m256d v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
  }

  // The plain loop keeps the first element of largest magnitude, never lets a NaN in after
  // position 0, and returns 0 when position 0 holds a NaN. Equivalently: find the largest
  // magnitude among the non-NaN elements, then its first position. Both passes run over one
  // column, which is in cache after the first.
  VELNOR_KERNEL_TARGET static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    double best = reference::magnitude(v[0]);
    if (best != best) return 0;
    // maxpd returns its second operand when either is NaN, so a NaN element never enters.
    __m256d best4 = _mm256_set1_pd(best);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) best4 = _mm256_max_pd(magnitude(_mm256_loadu_pd(v + i)), best4);
    double lanes[4];
    _mm256_storeu_pd(lanes, best4);
    for (const double lane : lanes) best = lane > best ? lane : best;
    for (; i < n; ++i) {
      const double m = reference::magnitude(v[i]);
      best = m > best ? m : best;
    }
    const __m256d target = _mm256_set1_pd(best);
    for (i = 0; i + 4 <= n; i += 4) {
      const __m256d equal = _mm256_cmp_pd(magnitude(_mm256_loadu_pd(v + i)), target, _CMP_EQ_OQ);
      const int mask = _mm256_movemask_pd(equal);
      if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    while (!(reference::magnitude(v[i]) == best)) ++i;  // the largest magnitude is in the last few
    return i;
  }

  VELNOR_KERNEL_TARGET static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    double* v = x + s;
    const __m256d a4 = _mm256_set1_pd(a);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      _mm256_storeu_pd(v + i, _mm256_mul_pd(_mm256_loadu_pd(v + i), a4));
      _mm256_storeu_pd(v + i + 4, _mm256_mul_pd(_mm256_loadu_pd(v + i + 4), a4));
    }
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(v + i, _mm256_mul_pd(_mm256_loadu_pd(v + i), a4));
    for (; i < n; ++i) v[i] = v[i] * a;
  }

  // Four elements of x from the two blocks of four around them, lo = x[i - kShift .. i - kShift
  // + 3] and hi = the next four, so that each block of x is loaded once.
  template <int kShift>
  VELNOR_KERNEL_TARGET static __m256d shifted(__m256d lo, __m256d hi) {
    const __m256d middle = _mm256_permute2f128_pd(lo, hi, 0x21);  // lo[2], lo[3], hi[0], hi[1]
    if constexpr (kShift == 1) return _mm256_shuffle_pd(lo, middle, 0b0101);
    if constexpr (kShift == 2) return middle;
    return _mm256_shuffle_pd(middle, hi, 0b0101);
  }

  // The main loop when y + i is on a 32-byte boundary and x + i is kShift elements past one: x
  // comes in blocks on its own boundaries, shifted into place, rather than in loads of which half
  // straddle two cache lines. Reads x from x[i - kShift], which the caller keeps at or after
  // x[0], to x[n - 1] at most.
  template <int kShift>
  VELNOR_KERNEL_TARGET static std::int32_t daxpy_shifted(std::int32_t i, std::int32_t n, __m256d a4,
                                                         const double* xv, double* yv) {
    const double* xb = xv - kShift;
    __m256d lo = _mm256_loadu_pd(xb + i);
    for (; i + 12 - kShift <= n; i += 8) {
      const __m256d b1 = _mm256_loadu_pd(xb + i + 4);
      const __m256d b2 = _mm256_loadu_pd(xb + i + 8);
      const __m256d p0 = _mm256_mul_pd(a4, shifted<kShift>(lo, b1));
      const __m256d p1 = _mm256_mul_pd(a4, shifted<kShift>(b1, b2));
      _mm256_storeu_pd(yv + i, _mm256_add_pd(_mm256_loadu_pd(yv + i), p0));
      _mm256_storeu_pd(yv + i + 4, _mm256_add_pd(_mm256_loadu_pd(yv + i + 4), p1));
      lo = b2;
    }
    return i;
  }

  VELNOR_KERNEL_TARGET static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx,
                                         double* y, std::int32_t sy) {
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    if (n < 4) {
      for (std::int32_t i = 0; i < n; ++i) yv[i] = yv[i] + a * xv[i];
      return;
    }
    const __m256d a4 = _mm256_set1_pd(a);
    // The last four elements as one vector, from the old values and stored last: it finishes the
    // up to three elements the loops leave, and rewrites the others with the bits they already
    // hold, without a loop of uncertain length.
    const __m256d last =
        _mm256_add_pd(_mm256_loadu_pd(yv + n - 4), _mm256_mul_pd(a4, _mm256_loadu_pd(xv + n - 4)));
    std::int32_t i = 0;
    // Whole elements one by one until y is on a 32-byte boundary, so that no store of the main
    // loop straddles two cache lines.
    while (i < n && (reinterpret_cast<std::uintptr_t>(yv + i) & 31) != 0) {
      yv[i] = yv[i] + a * xv[i];
      ++i;
    }
    // Where x is off its boundary by a whole number of elements, one plain vector first, so that
    // no block of x starts before x[i].
    const auto shift = static_cast<int>((reinterpret_cast<std::uintptr_t>(xv + i) >> 3) & 3);
    if (shift != 0 && i + 12 <= n) {
      const __m256d p = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i));
      _mm256_storeu_pd(yv + i, _mm256_add_pd(_mm256_loadu_pd(yv + i), p));
      i += 4;
      if (shift == 1) {
        i = daxpy_shifted<1>(i, n, a4, xv, yv);
      } else if (shift == 2) {
        i = daxpy_shifted<2>(i, n, a4, xv, yv);
      } else {
        i = daxpy_shifted<3>(i, n, a4, xv, yv);
      }
    }
    // Two vectors a round: four measured slower in the solve, where the lengths keep changing.
    for (; i + 8 <= n; i += 8) {
      const __m256d p0 = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i));
      const __m256d p1 = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i + 4));
      _mm256_storeu_pd(yv + i, _mm256_add_pd(_mm256_loadu_pd(yv + i), p0));
      _mm256_storeu_pd(yv + i + 4, _mm256_add_pd(_mm256_loadu_pd(yv + i + 4), p1));
    }
    if (i + 4 <= n) {
      const __m256d p = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i));
      _mm256_storeu_pd(yv + i, _mm256_add_pd(_mm256_loadu_pd(yv + i), p));
    }
    _mm256_storeu_pd(yv + n - 4, last);
  }
};

}  // namespace
}  // namespace velnor::detail
