// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX-512 vector kernels, eight doubles per register. For the file that defines the AVX-512
// set alone: it sets VELNOR_KERNEL_TARGET to the AVX-512F target first. Short heads and tails
// are masked loads and stores instead of scalar loops: a masked lane is neither read nor written.

#include <immintrin.h>

#include <cstdint>

#ifndef VELNOR_KERNEL_TARGET
#error "the AVX-512 set's file defines VELNOR_KERNEL_TARGET first"
#endif
#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

struct Avx512VectorKernels : PlainVectorKernels {
  // The lanes below count, all eight for 8 or more.
  VELNOR_KERNEL_TARGET static __mmask8 first_lanes(std::int32_t count) {
    return count >= 8 ? __mmask8{0xff} : static_cast<__mmask8>((1U << count) - 1U);
  }

  // Clears the sign bit. For the comparisons idamax makes this is the same as the plain loop's
  // magnitude: only -0 differs (+0 here), and +0 and -0 compare equal.
  VELNOR_KERNEL_TARGET static __m512d magnitude(__m512d v) { return _mm512_abs_pd(v); }

  // As in the AVX2 set: the largest magnitude among the non-NaN elements, then its first
  // position. Masked-off lanes load as +0, which never exceeds a magnitude and is never taken
  // for the position.
  VELNOR_KERNEL_TARGET static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    const double first = reference::magnitude(v[0]);
    if (first != first) return 0;
    // vmaxpd returns its second operand when either is NaN, so a NaN element never enters. (The
    // masked form with all lanes set is the plain one; it names no undefined operand, which GCC 12
    // would take for an uninitialised one.)
    __m512d best8 = _mm512_set1_pd(first);
    for (std::int32_t i = 0; i < n; i += 8) {
      const __m512d m = magnitude(_mm512_maskz_loadu_pd(first_lanes(n - i), v + i));
      best8 = _mm512_mask_max_pd(best8, 0xff, m, best8);
    }
    double maxima[8];
    _mm512_storeu_pd(maxima, best8);
    double best = first;
    for (const double lane : maxima) best = lane > best ? lane : best;  // no NaN is left
    const __m512d target = _mm512_set1_pd(best);
    for (std::int32_t i = 0; i < n; i += 8) {
      const __mmask8 lanes = first_lanes(n - i);
      const __m512d m = magnitude(_mm512_maskz_loadu_pd(lanes, v + i));
      const auto equal =
          static_cast<unsigned>(_mm512_mask_cmp_pd_mask(lanes, m, target, _CMP_EQ_OQ));
      if (equal != 0) return i + __builtin_ctz(equal);
    }
    return 0;  // not reached: some element holds the largest magnitude
  }

  // The most columns one pass of scale_and_update takes.
  static constexpr std::int32_t kOnePassColumns = 8;

  // Eight rows, or the lanes given of them, of one pass: the multipliers scaled and stored, each
  // column updated, and the first column's largest magnitude so far and its first position kept
  // lane by lane. Magnitudes are never below +0, so each lane takes its first element that is not
  // NaN, and a NaN never enters.
  template <std::int32_t kColumns, bool kMasked>
  VELNOR_KERNEL_TARGET static void scale_and_update_rows(__mmask8 lanes, __m512d t8, double* x,
                                                         double* const* column, const __m512d* u8,
                                                         __m512d position8, __m512d& best8,
                                                         __m512d& where8) {
    const __m512d loaded = kMasked ? _mm512_maskz_loadu_pd(lanes, x) : _mm512_loadu_pd(x);
    const __m512d scaled = _mm512_mul_pd(loaded, t8);
    if constexpr (kMasked) {
      _mm512_mask_storeu_pd(x, lanes, scaled);
    } else {
      _mm512_storeu_pd(x, scaled);
    }
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      const __m512d p = _mm512_mul_pd(u8[j], scaled);
      const __m512d old =
          kMasked ? _mm512_maskz_loadu_pd(lanes, column[j]) : _mm512_loadu_pd(column[j]);
      const __m512d sum = _mm512_add_pd(old, p);
      if constexpr (kMasked) {
        _mm512_mask_storeu_pd(column[j], lanes, sum);
      } else {
        _mm512_storeu_pd(column[j], sum);
      }
      if (j == 0) {
        const __m512d m = magnitude(sum);
        const __mmask8 greater = _mm512_mask_cmp_pd_mask(lanes, m, best8, _CMP_GT_OQ);
        best8 = _mm512_mask_mov_pd(best8, greater, m);
        where8 = _mm512_mask_mov_pd(where8, greater, position8);
      }
    }
  }

  // As in the AVX2 set: one classic step below its pivot row in one pass over the rows, for the
  // blocked factorisation's narrowest ranges. x[0 .. n) scaled by t as dscal scales it, then each
  // of `kColumns` columns y[j][0 .. n) (at most kOnePassColumns, each with a non-zero entry u[j])
  // updated by u[j] times the scaled x as daxpy updates it: the same operations on the same
  // operands, so the same bits. Returns idamax's position over y[0] after its update, for n >= 2.
  // KernelPolicy picks the pass for a count of columns.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static std::int32_t scale_and_update(std::int32_t n, double t, double* x,
                                                            double* const* y, const double* u) {
    static_assert(kColumns >= 1 && kColumns <= kOnePassColumns);
    const __m512d t8 = _mm512_set1_pd(t);
    // Held apart from y, which the vector stores might alias, so that they stay in registers.
    double* column[std::size_t{kColumns}];
    __m512d u8[std::size_t{kColumns}];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      column[j] = y[j];
      u8[j] = _mm512_set1_pd(u[j]);
    }
    __m512d best8 = _mm512_set1_pd(-1.0);
    __m512d where8 = _mm512_setzero_pd();
    __m512d position8 = _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0);
    const __m512d eight = _mm512_set1_pd(8.0);
    // A masked head up to the first column's 64-byte boundary, so that no store of the loop
    // straddles two cache lines where the columns share their alignment, as the run's do.
    const std::int32_t head = head_to_boundary(y[0], n);
    if (head > 0) {
      scale_and_update_rows<kColumns, true>(first_lanes(head), t8, x, column, u8, position8, best8,
                                            where8);
      position8 = _mm512_add_pd(position8, _mm512_set1_pd(head));
    }
    std::int32_t i = head;
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) column[j] += head;
    for (; i + 8 <= n; i += 8) {
      scale_and_update_rows<kColumns, false>(0xff, t8, x + i, column, u8, position8, best8, where8);
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) column[j] += 8;
      position8 = _mm512_add_pd(position8, eight);
    }
    if (i < n) {
      scale_and_update_rows<kColumns, true>(first_lanes(n - i), t8, x + i, column, u8, position8,
                                            best8, where8);
    }
    // The first position of the largest: a larger lane, or an equal one met earlier.
    double lane_best[8];
    double lane_where[8];
    _mm512_storeu_pd(lane_best, best8);
    _mm512_storeu_pd(lane_where, where8);
    double best = -1.0;
    std::int32_t where = 0;
    for (std::int32_t lane = 0; lane < 8; ++lane) {
      const auto position = static_cast<std::int32_t>(lane_where[lane]);
      if (lane_best[lane] > best || (lane_best[lane] == best && position < where)) {
        best = lane_best[lane];
        where = position;
      }
    }
    // As idamax: a NaN in position 0 is the answer.
    const double first = reference::magnitude(y[0][0]);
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
    __m512d u8[std::size_t{kColumns}];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      column[j] = y[j];
      u8[j] = _mm512_set1_pd(u[j]);
    }
    const std::int32_t head = head_to_boundary(y[0], n);
    if (head > 0) daxpy_columns_lanes<kColumns>(first_lanes(head), x, column, u8, 0);
    std::int32_t i = head;
    for (; i + 8 <= n; i += 8) {
      const __m512d m = _mm512_loadu_pd(x + i);
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m512d p = _mm512_mul_pd(u8[j], m);
        _mm512_storeu_pd(column[j] + i, _mm512_add_pd(_mm512_loadu_pd(column[j] + i), p));
      }
    }
    if (i < n) daxpy_columns_lanes<kColumns>(first_lanes(n - i), x, column, u8, i);
  }

  // The lanes given of rows i to i + 7 of daxpy_columns.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static void daxpy_columns_lanes(__mmask8 lanes, const double* x,
                                                       double* const* column, const __m512d* u8,
                                                       std::int32_t i) {
    const __m512d m = _mm512_maskz_loadu_pd(lanes, x + i);
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      const __m512d p = _mm512_mul_pd(u8[j], m);
      const __m512d sum = _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, column[j] + i), p);
      _mm512_mask_storeu_pd(column[j] + i, lanes, sum);
    }
  }

  // The elements from y to its first 64-byte boundary, at most n.
  VELNOR_KERNEL_TARGET static std::int32_t head_to_boundary(const double* y, std::int32_t n) {
    const auto misalignment =
        static_cast<std::int32_t>((reinterpret_cast<std::uintptr_t>(y) >> 3) & 7);
    const std::int32_t head = misalignment != 0 ? 8 - misalignment : 0;
    return head < n ? head : n;
  }

  VELNOR_KERNEL_TARGET static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    double* v = x + s;
    const __m512d a8 = _mm512_set1_pd(a);
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
      _mm512_storeu_pd(v + i, _mm512_mul_pd(_mm512_loadu_pd(v + i), a8));
      _mm512_storeu_pd(v + i + 8, _mm512_mul_pd(_mm512_loadu_pd(v + i + 8), a8));
    }
    for (; i < n; i += 8) {
      const __mmask8 lanes = first_lanes(n - i);
      _mm512_mask_storeu_pd(v + i, lanes, _mm512_mul_pd(_mm512_maskz_loadu_pd(lanes, v + i), a8));
    }
  }

  // y += a x on the lanes given, the product rounded by its own multiply before the add.
  VELNOR_KERNEL_TARGET static void daxpy_lanes(__mmask8 lanes, __m512d a8, const double* x,
                                               double* y) {
    const __m512d p = _mm512_mul_pd(a8, _mm512_maskz_loadu_pd(lanes, x));
    _mm512_mask_storeu_pd(y, lanes, _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, y), p));
  }

  // y[0 .. 8) + a x[0 .. 8), from the values y holds now, each product rounded before its add.
  VELNOR_KERNEL_TARGET static __m512d daxpy_vector(__m512d a8, const double* x, const double* y) {
    return _mm512_add_pd(_mm512_loadu_pd(y), _mm512_mul_pd(a8, _mm512_loadu_pd(x)));
  }

  VELNOR_KERNEL_TARGET static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx,
                                         double* y, std::int32_t sy) {
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    const __m512d a8 = _mm512_set1_pd(a);
    if (n < 8) {
      daxpy_lanes(first_lanes(n), a8, xv, yv);
      return;
    }
    // The first and the last eight elements, from the old values and stored after the loop: they
    // rewrite the elements the loop did with the bits these already hold, so there is no masked
    // or scalar head and tail of uncertain length (both slower in the solve).
    const __m512d last = daxpy_vector(a8, xv + n - 8, yv + n - 8);
    const __m512d first = daxpy_vector(a8, xv, yv);
    // From y's first 64-byte boundary, so that no store of the loop straddles two cache lines.
    // One vector a round: two or four were slower in the solve, where the lengths keep changing,
    // and so was x loaded in aligned blocks and shifted into place. (Written as a loop counting
    // to its bound from a start set by a branch: GCC's loop with its trip count worked out first
    // ran the solve 10 % slower.)
    const auto misalignment =
        static_cast<std::int32_t>((reinterpret_cast<std::uintptr_t>(yv) >> 3) & 7);
    std::int32_t i = 0;
    if (misalignment != 0) i = 8 - misalignment;
    for (; i + 8 <= n; i += 8) _mm512_store_pd(yv + i, daxpy_vector(a8, xv + i, yv + i));
    _mm512_storeu_pd(yv, first);
    _mm512_storeu_pd(yv + n - 8, last);
  }
};

}  // namespace
}  // namespace velnor::detail
