// SPDX-License-Identifier: Apache-2.0
#pragma once

// The portable vector kernels: the plain loops unrolled by four.

#include <cstdint>

#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

// Finds the largest magnitude in a column, scales a column and adds a multiple of one column to
// another, each on n elements starting at offset s, sx or sy. Blocks of four run first, then a
// loop takes the up to three left over. These three hide the versions inherited from
// PlainVectorKernels.
struct GenericVectorKernels : PlainVectorKernels {
  static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    double best = reference::magnitude(v[0]);
    std::int32_t position = 0;
    // Element 0 is already the best, so with n = 6 the block covers 1 to 4 and the tail takes 5.
    std::int32_t i = 1;
    // The comparisons stay sequential: each one depends on the best so far.
    for (; i + 4 <= n; i += 4) {
      for (std::int32_t u = 0; u < 4; ++u) {
        const double m = reference::magnitude(v[i + u]);
        if (m > best) {
          position = i + u;
          best = m;
        }
      }
    }
    for (; i < n; ++i) {
      const double m = reference::magnitude(v[i]);
      if (m > best) {
        position = i;
        best = m;
      }
    }
    return position;
  }

  static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    double* v = x + s;
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      v[i] = v[i] * a;
      v[i + 1] = v[i + 1] * a;
      v[i + 2] = v[i + 2] * a;
      v[i + 3] = v[i + 3] * a;
    }
    for (; i < n; ++i) v[i] = v[i] * a;
  }

  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    // A zero multiplier leaves y untouched, even where x holds a NaN or an infinity.
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      yv[i] = yv[i] + a * xv[i];
      yv[i + 1] = yv[i + 1] + a * xv[i + 1];
      yv[i + 2] = yv[i + 2] + a * xv[i + 2];
      yv[i + 3] = yv[i + 3] + a * xv[i + 3];
    }
    for (; i < n; ++i) yv[i] = yv[i] + a * xv[i];
  }
};

}  // namespace
}  // namespace velnor::detail
