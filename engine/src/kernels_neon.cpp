// NEON kernels, two doubles per register: Advanced SIMD is part of every aarch64 processor.
// Each element gets the plain loop's operations in the plain loop's order: the product is
// rounded by its own multiply before a separate add. GCC writes these intrinsics as plain vector
// arithmetic and would fuse them into fmla but for -ffp-contract=off, which the build sets.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "blocked_lu.h"
#include "classic_lu.h"
#include "kernel_sets.h"
#include "reference_kernels.h"

namespace velnor::detail {
namespace {

struct NeonKernels {
  static double magnitude(double v) { return v < 0.0 ? -v : v; }

  // The plain loop keeps the first element of largest magnitude, never lets a NaN in after
  // position 0, and returns 0 when position 0 holds a NaN. Equivalently: find the largest
  // magnitude among the non-NaN elements, then its first position. Both passes run over one
  // column, which is in cache after the first.
  static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    double best = magnitude(v[0]);
    if (best != best) return 0;
    // A lane takes a magnitude only when it compares greater, which a NaN never does (fmaxnm
    // would not do: it lets a signalling NaN through). vabsq clears the sign bit: only -0
    // differs from the plain magnitude, and +0 and -0 compare equal.
    float64x2_t best2 = vdupq_n_f64(best);
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
      const float64x2_t m = vabsq_f64(vld1q_f64(v + i));
      best2 = vbslq_f64(vcgtq_f64(m, best2), m, best2);
    }
    const double lane0 = vgetq_lane_f64(best2, 0);
    const double lane1 = vgetq_lane_f64(best2, 1);
    best = lane0 > best ? lane0 : best;
    best = lane1 > best ? lane1 : best;
    if (i < n) {
      const double m = magnitude(v[i]);
      best = m > best ? m : best;
    }
    const float64x2_t target = vdupq_n_f64(best);
    for (i = 0; i + 2 <= n; i += 2) {
      const uint64x2_t equal = vceqq_f64(vabsq_f64(vld1q_f64(v + i)), target);
      if (vgetq_lane_u64(equal, 0) != 0) return i;
      if (vgetq_lane_u64(equal, 1) != 0) return i + 1;
    }
    return i;  // only the odd last element is left, and it holds the largest magnitude
  }

  static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    double* v = x + s;
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      vst1q_f64(v + i, vmulq_n_f64(vld1q_f64(v + i), a));
      vst1q_f64(v + i + 2, vmulq_n_f64(vld1q_f64(v + i + 2), a));
    }
    for (; i < n; ++i) v[i] = v[i] * a;
  }

  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    const float64x2_t a2 = vdupq_n_f64(a);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const float64x2_t p0 = vmulq_f64(a2, vld1q_f64(xv + i));
      const float64x2_t p1 = vmulq_f64(a2, vld1q_f64(xv + i + 2));
      const float64x2_t p2 = vmulq_f64(a2, vld1q_f64(xv + i + 4));
      const float64x2_t p3 = vmulq_f64(a2, vld1q_f64(xv + i + 6));
      vst1q_f64(yv + i, vaddq_f64(vld1q_f64(yv + i), p0));
      vst1q_f64(yv + i + 2, vaddq_f64(vld1q_f64(yv + i + 2), p1));
      vst1q_f64(yv + i + 4, vaddq_f64(vld1q_f64(yv + i + 4), p2));
      vst1q_f64(yv + i + 6, vaddq_f64(vld1q_f64(yv + i + 6), p3));
    }
    for (; i + 2 <= n; i += 2) {
      const float64x2_t p = vmulq_f64(a2, vld1q_f64(xv + i));
      vst1q_f64(yv + i, vaddq_f64(vld1q_f64(yv + i), p));
    }
    if (i < n) yv[i] = yv[i] + a * xv[i];
  }

  // The blocked factorisation's tile: 8 rows (four registers down each column) by up to 4
  // columns, 16 accumulators of the 32 registers, with room for the multipliers, a broadcast
  // pivot-row entry and the products.
  static constexpr std::int32_t kTileRows = 8;
  static constexpr std::int32_t kTileColumns = 4;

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

  static void update_tile(std::int32_t steps, const double* m, const double* const* u,
                          double* const* c, std::int32_t columns) {
    switch (columns) {
      case 1:
        return update_columns<1>(steps, m, u, c);
      case 2:
        return update_columns<2>(steps, m, u, c);
      case 3:
        return update_columns<3>(steps, m, u, c);
      default:
        return update_columns<4>(steps, m, u, c);
    }
  }

  // A tile's own steps depend on each other row by row; the plain loop serves.
  static std::uint32_t solve_tile(const double* m, double* const* c, std::int32_t columns) {
    return reference::solve_tile<kTileRows>(m, c, columns);
  }
};

bool always_supported() { return true; }

}  // namespace

const KernelSet kNeonKernelSet = {
    "neon",
    always_supported,
    NeonKernels::idamax,
    NeonKernels::dscal,
    NeonKernels::daxpy,
    classic_dgefa<NeonKernels>,
    classic_dgesl<NeonKernels>,
    blocked_dgefa<NeonKernels>,
    blocked_dgefa_on<NeonKernels>,
};

}  // namespace velnor::detail
