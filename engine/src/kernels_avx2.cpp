// AVX2 kernels, four doubles per register, for processors that report AVX2. Only these
// functions carry the wider instruction set, by target attribute; the rest of the program stays
// at the x86-64 baseline. The attribute names AVX2 alone and not FMA, so the compiler has no
// fused multiply-add to reach for: each product is rounded by its own multiply before a
// separate add, as in the plain loop.

#include <immintrin.h>

#include <cstdint>

#include "classic_lu.h"
#include "kernel_sets.h"

#define VELNOR_AVX2 __attribute__((target("avx2")))

namespace velnor::detail {
namespace {

struct Avx2Kernels {
  // Clears the sign bit. For the comparisons idamax makes this is the same as the plain loop's
  // magnitude: only -0 differs (+0 here), and +0 and -0 compare equal.
  VELNOR_AVX2 static __m256d magnitude(__m256d v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
  }
  static double magnitude(double v) { return v < 0.0 ? -v : v; }

  // The plain loop keeps the first element of largest magnitude, never lets a NaN in after
  // position 0, and returns 0 when position 0 holds a NaN. Equivalently: find the largest
  // magnitude among the non-NaN elements, then its first position. Both passes run over one
  // column, which is in cache after the first.
  VELNOR_AVX2 static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    double best = magnitude(v[0]);
    if (best != best) return 0;
    // maxpd returns its second operand when either is NaN, so a NaN element never enters.
    __m256d best4 = _mm256_set1_pd(best);
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) best4 = _mm256_max_pd(magnitude(_mm256_loadu_pd(v + i)), best4);
    double lanes[4];
    _mm256_storeu_pd(lanes, best4);
    for (const double lane : lanes) best = lane > best ? lane : best;
    for (; i < n; ++i) {
      const double m = magnitude(v[i]);
      best = m > best ? m : best;
    }
    const __m256d target = _mm256_set1_pd(best);
    for (i = 0; i + 4 <= n; i += 4) {
      const __m256d equal = _mm256_cmp_pd(magnitude(_mm256_loadu_pd(v + i)), target, _CMP_EQ_OQ);
      const int mask = _mm256_movemask_pd(equal);
      if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
    while (!(magnitude(v[i]) == best)) ++i;  // the largest magnitude is in the last few
    return i;
  }

  VELNOR_AVX2 static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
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

  VELNOR_AVX2 static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx,
                                double* y, std::int32_t sy) {
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    const __m256d a4 = _mm256_set1_pd(a);
    std::int32_t i = 0;
    // Whole elements one by one until y is on a 32-byte boundary, so that no store of the main
    // loop straddles two cache lines.
    while (i < n && (reinterpret_cast<std::uintptr_t>(yv + i) & 31) != 0) {
      yv[i] = yv[i] + a * xv[i];
      ++i;
    }
    for (; i + 16 <= n; i += 16) {
      const __m256d p0 = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i));
      const __m256d p1 = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i + 4));
      const __m256d p2 = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i + 8));
      const __m256d p3 = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i + 12));
      _mm256_storeu_pd(yv + i, _mm256_add_pd(_mm256_loadu_pd(yv + i), p0));
      _mm256_storeu_pd(yv + i + 4, _mm256_add_pd(_mm256_loadu_pd(yv + i + 4), p1));
      _mm256_storeu_pd(yv + i + 8, _mm256_add_pd(_mm256_loadu_pd(yv + i + 8), p2));
      _mm256_storeu_pd(yv + i + 12, _mm256_add_pd(_mm256_loadu_pd(yv + i + 12), p3));
    }
    for (; i + 4 <= n; i += 4) {
      const __m256d p = _mm256_mul_pd(a4, _mm256_loadu_pd(xv + i));
      _mm256_storeu_pd(yv + i, _mm256_add_pd(_mm256_loadu_pd(yv + i), p));
    }
    for (; i < n; ++i) yv[i] = yv[i] + a * xv[i];
  }
};

// The classic routines, compiled for AVX2 with the kernels inlined into their loops: flatten
// inlines the (baseline) template and, inside this AVX2 function, the AVX2 kernels it calls.
[[gnu::flatten]] VELNOR_AVX2 std::int32_t avx2_dgefa(ColumnMatrix a, std::int32_t n,
                                                     std::int32_t* pivots) {
  return classic_dgefa<Avx2Kernels>(a, n, pivots);
}

[[gnu::flatten]] VELNOR_AVX2 void avx2_dgesl(ColumnMatrix a, std::int32_t n,
                                             const std::int32_t* pivots, double* b) {
  classic_dgesl<Avx2Kernels>(a, n, pivots, b);
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;  // non-zero, not necessarily 1
}

}  // namespace

const KernelSet kAvx2KernelSet = {
    "avx2",     has_avx2,   Avx2Kernels::idamax, Avx2Kernels::dscal, Avx2Kernels::daxpy,
    avx2_dgefa, avx2_dgesl,
};

}  // namespace velnor::detail
