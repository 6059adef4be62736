// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX2 vector kernels, four doubles per register. For the file that defines the AVX2 set
// alone: it sets VELNOR_KERNEL_TARGET to the AVX2 target first.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#ifndef VELNOR_KERNEL_TARGET
#error "the AVX2 set's file defines VELNOR_KERNEL_TARGET first"
#endif
#include "sets/kernel_policy.h"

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
    best = largest_lane(best4, best);
    for (; i < n; ++i) {
      const double m = reference::magnitude(v[i]);
      best = m > best ? m : best;
    }
    return first_of_magnitude(n, v, best);
  }

  // The largest of best and best4's lanes, none of which is NaN.
  VELNOR_KERNEL_TARGET static double largest_lane(__m256d best4, double best) {
    double lanes[4];
    _mm256_storeu_pd(lanes, best4);
    for (const double lane : lanes) best = lane > best ? lane : best;
    return best;
  }

  // The first position of v[0 .. n) whose magnitude is best, which one of them has.
  VELNOR_KERNEL_TARGET static std::int32_t first_of_magnitude(std::int32_t n, const double* v,
                                                              double best) {
    const __m256d target = _mm256_set1_pd(best);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m256d equal = _mm256_cmp_pd(magnitude(_mm256_loadu_pd(v + i)), target, _CMP_EQ_OQ);
      const int mask = _mm256_movemask_pd(equal);
      if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    while (!(reference::magnitude(v[i]) == best)) ++i;  // the largest magnitude is in the last few
    return i;
  }

  // The most columns one pass of scale_and_update takes.
  static constexpr std::int32_t kOnePassColumns = 8;

  // One classic step below its pivot row in one pass over the rows, for the blocked
  // factorisation's narrowest ranges: x[0 .. n) scaled by t as dscal scales it, then each of
  // `kColumns` columns y[j][0 .. n) (at most kOnePassColumns, each with a non-zero entry u[j])
  // updated by u[j] times the scaled x as daxpy updates it. The same operations on the same
  // operands as dscal and the daxpys one after the other, so the same bits; in one pass the
  // column of multipliers is read once and the next pivot's search gets its first half free.
  // Returns idamax's position over y[0] after its update, for n >= 2. KernelPolicy picks the pass
  // for a count of columns.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static std::int32_t scale_and_update(std::int32_t n, double t, double* x,
                                                            double* const* y, const double* u) {
    static_assert(kColumns >= 1 && kColumns <= kOnePassColumns);
    const __m256d t4 = _mm256_set1_pd(t);
    // Held apart from y, which the vector stores might alias, so that they stay in registers.
    double* column[std::size_t{kColumns}];
    __m256d u4[std::size_t{kColumns}];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      column[j] = y[j];
      u4[j] = _mm256_set1_pd(u[j]);
    }
    // Each lane keeps its largest magnitude and where it first met it. Magnitudes are never
    // below +0, so each lane takes its first element that is not NaN, and a NaN never enters.
    __m256d best4 = _mm256_set1_pd(-1.0);
    __m256d where4 = _mm256_setzero_pd();
    __m256d position4 = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d four = _mm256_set1_pd(4.0);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m256d scaled = _mm256_mul_pd(_mm256_loadu_pd(x + i), t4);
      _mm256_storeu_pd(x + i, scaled);
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m256d p = _mm256_mul_pd(u4[j], scaled);
        const __m256d sum = _mm256_add_pd(_mm256_loadu_pd(column[j] + i), p);
        _mm256_storeu_pd(column[j] + i, sum);
        if (j == 0) {
          const __m256d m = magnitude(sum);
          const __m256d greater = _mm256_cmp_pd(m, best4, _CMP_GT_OQ);
          best4 = _mm256_blendv_pd(best4, m, greater);
          where4 = _mm256_blendv_pd(where4, position4, greater);
        }
      }
      position4 = _mm256_add_pd(position4, four);
    }
    double best = -1.0;
    std::int32_t where = 0;
    for (; i < n; ++i) {
      const double scaled = x[i] * t;
      x[i] = scaled;
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) {
        column[j][i] = column[j][i] + u[j] * scaled;
      }
      const double m = reference::magnitude(column[0][i]);
      if (m > best) {
        best = m;
        where = i;
      }
    }
    // The first position of the largest: a larger lane, or an equal one met earlier.
    double lane_best[4];
    double lane_where[4];
    _mm256_storeu_pd(lane_best, best4);
    _mm256_storeu_pd(lane_where, where4);
    for (std::int32_t lane = 0; lane < 4; ++lane) {
      const auto position = static_cast<std::int32_t>(lane_where[lane]);
      if (lane_best[lane] > best || (lane_best[lane] == best && position < where)) {
        best = lane_best[lane];
        where = position;
      }
    }
    // As idamax: a NaN in position 0 is the answer.
    const double first = reference::magnitude(column[0][0]);
    return first != first ? 0 : where;
  }

  // The later passes of a one-pass step: each of `kColumns` columns y[j][0 .. n) (at most
  // kOnePassColumns, each with a non-zero entry u[j]) updated by u[j] times the multipliers
  // x[0 .. n), scaled already, as daxpy updates it.
  // KernelPolicy picks the pass for a count of columns.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static void daxpy_columns(std::int32_t n, const double* x, double* const* y,
                                                 const double* u) {
    static_assert(kColumns >= 1 && kColumns <= kOnePassColumns);
    double* column[std::size_t{kColumns}];
    __m256d u4[std::size_t{kColumns}];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      column[j] = y[j];
      u4[j] = _mm256_set1_pd(u[j]);
    }
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m256d m = _mm256_loadu_pd(x + i);
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m256d p = _mm256_mul_pd(u4[j], m);
        _mm256_storeu_pd(column[j] + i, _mm256_add_pd(_mm256_loadu_pd(column[j] + i), p));
      }
    }
    for (; i < n; ++i) {
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) column[j][i] = column[j][i] + u[j] * x[i];
    }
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
