// SPDX-License-Identifier: Apache-2.0
#pragma once

// The SSE2 vector kernels, two doubles per register.

#include <emmintrin.h>

#include <cstdint>

#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

struct Sse2VectorKernels : PlainVectorKernels {
  // Clears the sign bit. For the comparisons idamax makes this is the same as the plain loop's
  // magnitude: only -0 differs (+0 here), and +0 and -0 compare equal.
  static __m128d magnitude(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
  // The plain loop keeps the first element of largest magnitude, never lets a NaN in after
  // position 0, and returns 0 when position 0 holds a NaN. Equivalently: find the largest
  // magnitude among the non-NaN elements, then its first position. Both passes run over one
  // column, which is in cache after the first.
  static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    double best = reference::magnitude(v[0]);
    if (best != best) return 0;
    // maxpd returns its second operand when either is NaN, so a NaN element never enters.
    __m128d best2 = _mm_set1_pd(best);
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) best2 = _mm_max_pd(magnitude(_mm_loadu_pd(v + i)), best2);
    double lanes[2];
    _mm_storeu_pd(lanes, best2);
    best = lanes[0] > best ? lanes[0] : best;
    best = lanes[1] > best ? lanes[1] : best;
    if (i < n) {
      const double m = reference::magnitude(v[i]);
      best = m > best ? m : best;
    }
    const __m128d target = _mm_set1_pd(best);
    for (i = 0; i + 2 <= n; i += 2) {
      const int equal = _mm_movemask_pd(_mm_cmpeq_pd(magnitude(_mm_loadu_pd(v + i)), target));
      if (equal != 0) return i + ((equal & 1) != 0 ? 0 : 1);
    }
    return i;  // only the odd last element is left, and it holds the largest magnitude
  }

  static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    double* v = x + s;
    const __m128d a2 = _mm_set1_pd(a);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      _mm_storeu_pd(v + i, _mm_mul_pd(_mm_loadu_pd(v + i), a2));
      _mm_storeu_pd(v + i + 2, _mm_mul_pd(_mm_loadu_pd(v + i + 2), a2));
    }
    for (; i < n; ++i) v[i] = v[i] * a;
  }

  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    const __m128d a2 = _mm_set1_pd(a);
    std::int32_t i = 0;
    // One element alone when y is not on a 16-byte boundary, so that no store of the loop
    // straddles two cache lines and the loads of y are aligned ones, which the adds take as
    // operands. Two vectors a round: more unrolling measured slower.
    if ((reinterpret_cast<std::uintptr_t>(yv) & 15) != 0) {
      yv[0] = yv[0] + a * xv[0];
      i = 1;
    }
    for (; i + 4 <= n; i += 4) {
      const __m128d p0 = _mm_mul_pd(a2, _mm_loadu_pd(xv + i));
      const __m128d p1 = _mm_mul_pd(a2, _mm_loadu_pd(xv + i + 2));
      _mm_store_pd(yv + i, _mm_add_pd(_mm_load_pd(yv + i), p0));
      _mm_store_pd(yv + i + 2, _mm_add_pd(_mm_load_pd(yv + i + 2), p1));
    }
    if (i + 2 <= n) {
      const __m128d p = _mm_mul_pd(a2, _mm_loadu_pd(xv + i));
      _mm_store_pd(yv + i, _mm_add_pd(_mm_load_pd(yv + i), p));
      i += 2;
    }
    if (i < n) yv[i] = yv[i] + a * xv[i];
  }
};

}  // namespace
}  // namespace velnor::detail
