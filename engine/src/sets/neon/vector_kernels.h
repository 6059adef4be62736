// SPDX-License-Identifier: Apache-2.0
#pragma once

// The NEON vector kernels, two doubles per register.

#include <arm_neon.h>

#include <cstdint>

#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

struct NeonVectorKernels : PlainVectorKernels {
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
      const double m = reference::magnitude(v[i]);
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
};

}  // namespace
}  // namespace velnor::detail
