// AVX2 kernels, four doubles per register, for processors that report AVX2. Only these
// functions carry the wider instruction set, by target attribute; the rest of the program stays
// at the x86-64 baseline. The attribute names AVX2 alone and not FMA, so the compiler has no
// fused multiply-add to reach for: each product is rounded by its own multiply before a
// separate add, as in the plain loop.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "blocked_lu.h"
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

  // Four elements of x from the two blocks of four around them, lo = x[i - kShift .. i - kShift
  // + 3] and hi = the next four, so that each block of x is loaded once.
  template <int kShift>
  VELNOR_AVX2 static __m256d shifted(__m256d lo, __m256d hi) {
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
  VELNOR_AVX2 static std::int32_t daxpy_shifted(std::int32_t i, std::int32_t n, __m256d a4,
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

  VELNOR_AVX2 static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx,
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

  // The blocked factorisation's tile: 8 rows (two registers down each column) by up to 6
  // columns, so 12 accumulators, 2 multiplier registers, a broadcast pivot-row entry and a
  // product fill the 16 registers. Zen 3 and later Intel cores issue two multiplies and two adds
  // per cycle, so separate instructions reach the same peak as fused ones would, without
  // changing a bit.
  static constexpr std::int32_t kTileRows = 8;
  static constexpr std::int32_t kTileColumns = 6;

  // The accumulators sit in two flat arrays and the loops over columns are unrolled, so that GCC
  // keeps the whole tile in registers across the steps instead of storing it back every step.
  template <std::int32_t kColumns>
  VELNOR_AVX2 static void update_columns(std::int32_t steps, const double* m,
                                         const double* const* u, double* const* c) {
    __m256d top[std::size_t{kColumns}];
    __m256d bottom[std::size_t{kColumns}];
    const double* entries[std::size_t{kColumns}];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      top[j] = _mm256_loadu_pd(c[j]);
      bottom[j] = _mm256_loadu_pd(c[j] + 4);
      entries[j] = u[j];
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      const __m256d ma = _mm256_load_pd(m);
      const __m256d mb = _mm256_load_pd(m + 4);
#pragma GCC unroll 8
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m256d b = _mm256_broadcast_sd(entries[j] + s);
        top[j] = _mm256_add_pd(top[j], _mm256_mul_pd(b, ma));
        bottom[j] = _mm256_add_pd(bottom[j], _mm256_mul_pd(b, mb));
      }
    }
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < kColumns; ++j) {
      _mm256_storeu_pd(c[j], top[j]);
      _mm256_storeu_pd(c[j] + 4, bottom[j]);
    }
  }

  // The whole tile of six columns, written out: GCC's loop above spends an add and a fused
  // compare-and-branch on every step beside the 32 operations of the step itself, within reach
  // of the six a cycle the processor dispatches, and when unrolled it runs out of registers and
  // spills the accumulators. Two steps a round here, the same operations in the same order as
  // update_columns: each product rounded by its own multiply, then added to the accumulator, so
  // the bits are the same. Measured 1 to 3% faster over the factorisation at order 1000.
  // Registers: ymm0-11 the accumulators, ymm12-13 the multipliers, ymm14-15 the broadcast entry
  // and a product; r8-r11, rdx and rax the pivot-row entries of the six columns; rcx the step.
  VELNOR_AVX2 static void update_six_columns(std::int32_t steps, const double* m,
                                             const double* const* u, double* const* c) {
    const std::int64_t n = steps;
    // clang-format off
#define VELNOR_LOAD(J, T, B)                                                              \
  "movq " #J "*8(%[c]), %%rax\n\t"                                                        \
  "vmovupd (%%rax), %%ymm" #T "\n\t"                                                      \
  "vmovupd 32(%%rax), %%ymm" #B "\n\t"
#define VELNOR_STORE(J, T, B)                                                             \
  "movq " #J "*8(%[c]), %%rax\n\t"                                                        \
  "vmovupd %%ymm" #T ", (%%rax)\n\t"                                                      \
  "vmovupd %%ymm" #B ", 32(%%rax)\n\t"
#define VELNOR_COLUMN(U, T, B, OFFSET)                                                    \
  "vbroadcastsd " #OFFSET "(%%" #U ",%%rcx,8), %%ymm14\n\t"                               \
  "vmulpd %%ymm14, %%ymm12, %%ymm15\n\t"                                                  \
  "vmulpd %%ymm14, %%ymm13, %%ymm14\n\t"                                                  \
  "vaddpd %%ymm15, %%ymm" #T ", %%ymm" #T "\n\t"                                          \
  "vaddpd %%ymm14, %%ymm" #B ", %%ymm" #B "\n\t"
#define VELNOR_STEP(M_OFFSET, U_OFFSET)                                                   \
  "vmovapd " #M_OFFSET "(%[m]), %%ymm12\n\t"                                              \
  "vmovapd " #M_OFFSET "+32(%[m]), %%ymm13\n\t"                                           \
  VELNOR_COLUMN(r8, 0, 1, U_OFFSET) VELNOR_COLUMN(r9, 2, 3, U_OFFSET)                     \
  VELNOR_COLUMN(r10, 4, 5, U_OFFSET) VELNOR_COLUMN(r11, 6, 7, U_OFFSET)                   \
  VELNOR_COLUMN(rdx, 8, 9, U_OFFSET) VELNOR_COLUMN(rax, 10, 11, U_OFFSET)
    // clang-format on
    asm volatile(
        VELNOR_LOAD(0, 0, 1) VELNOR_LOAD(1, 2, 3) VELNOR_LOAD(2, 4, 5)
        VELNOR_LOAD(3, 6, 7) VELNOR_LOAD(4, 8, 9) VELNOR_LOAD(5, 10, 11)
        "movq 0(%[u]), %%r8\n\t"
        "movq 8(%[u]), %%r9\n\t"
        "movq 16(%[u]), %%r10\n\t"
        "movq 24(%[u]), %%r11\n\t"
        "movq 32(%[u]), %%rdx\n\t"
        "movq 40(%[u]), %%rax\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "testq %[n], %[n]\n\t"
        "je 3f\n\t"
        // An odd step first, then pairs.
        "testq $1, %[n]\n\t"
        "je 2f\n\t"
        VELNOR_STEP(0, 0)
        "addq $64, %[m]\n\t"
        "incq %%rcx\n\t"
        "cmpq %%rcx, %[n]\n\t"
        "je 3f\n\t"
        "2:\n\t"
        VELNOR_STEP(0, 0) VELNOR_STEP(64, 8)
        "subq $-128, %[m]\n\t"
        "addq $2, %%rcx\n\t"
        "cmpq %%rcx, %[n]\n\t"
        "jne 2b\n\t"
        "3:\n\t"
        VELNOR_STORE(0, 0, 1) VELNOR_STORE(1, 2, 3) VELNOR_STORE(2, 4, 5)
        VELNOR_STORE(3, 6, 7) VELNOR_STORE(4, 8, 9) VELNOR_STORE(5, 10, 11)
        // The compiler cannot see that the upper halves are in use, so it would not clear them
        // for the baseline code that follows.
        "vzeroupper\n\t"
        : [m] "+r"(m)
        : [u] "r"(u), [c] "r"(c), [n] "r"(n)
        : "cc", "memory", "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2",
          "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15");
#undef VELNOR_STEP
#undef VELNOR_COLUMN
#undef VELNOR_STORE
#undef VELNOR_LOAD
  }

  VELNOR_AVX2 static void update_tile(std::int32_t steps, const double* m, const double* const* u,
                                      double* const* c, std::int32_t columns) {
    switch (columns) {
      case 1:
        return update_columns<1>(steps, m, u, c);
      case 2:
        return update_columns<2>(steps, m, u, c);
      case 3:
        return update_columns<3>(steps, m, u, c);
      case 4:
        return update_columns<4>(steps, m, u, c);
      case 5:
        return update_columns<5>(steps, m, u, c);
      default:
        return update_six_columns(steps, m, u, c);
    }
  }

  // Transposes four registers holding four columns of four rows into four registers holding
  // four rows of four columns, and back.
  VELNOR_AVX2 static void transpose(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
  }

  // A tile's own steps for four columns, held row by row across the columns: step q updates
  // every row below q with one multiply and one add per row, and a blend keeps the old value in
  // the columns whose entry in row q is zero. Each element thus keeps its bits or takes exactly
  // the plain loop's sum, and no step waits on moving a value between lanes. Returns the rows
  // whose entry is zero in one of the first `columns` lanes, bit q for row q, read off the rows
  // while they are in registers.
  VELNOR_AVX2 static std::uint32_t solve_four_columns(const double* m, double* c0, double* c1,
                                                      double* c2, double* c3,
                                                      std::int32_t columns) {
    __m256d row[8];
    row[0] = _mm256_loadu_pd(c0), row[1] = _mm256_loadu_pd(c1);
    row[2] = _mm256_loadu_pd(c2), row[3] = _mm256_loadu_pd(c3);
    row[4] = _mm256_loadu_pd(c0 + 4), row[5] = _mm256_loadu_pd(c1 + 4);
    row[6] = _mm256_loadu_pd(c2 + 4), row[7] = _mm256_loadu_pd(c3 + 4);
    transpose(row[0], row[1], row[2], row[3]);
    transpose(row[4], row[5], row[6], row[7]);
#pragma GCC unroll 8
    for (std::int32_t q = 0; q < kTileRows - 1; ++q) {
      const __m256d skip = _mm256_cmp_pd(row[q], _mm256_setzero_pd(), _CMP_EQ_OQ);  // not NaN
#pragma GCC unroll 8
      for (std::int32_t i = q + 1; i < kTileRows; ++i) {
        const __m256d p = _mm256_mul_pd(row[q], _mm256_broadcast_sd(m + q * kTileRows + i));
        row[i] = _mm256_blendv_pd(_mm256_add_pd(row[i], p), row[i], skip);
      }
    }
    const int lanes = (1 << columns) - 1;
    std::uint32_t zero_rows = 0;
#pragma GCC unroll 8
    for (std::int32_t q = 0; q < kTileRows; ++q) {
      const __m256d zero = _mm256_cmp_pd(row[q], _mm256_setzero_pd(), _CMP_EQ_OQ);
      if ((_mm256_movemask_pd(zero) & lanes) != 0) zero_rows |= 1U << q;
    }
    transpose(row[0], row[1], row[2], row[3]);
    transpose(row[4], row[5], row[6], row[7]);
    _mm256_storeu_pd(c0, row[0]), _mm256_storeu_pd(c1, row[1]);
    _mm256_storeu_pd(c2, row[2]), _mm256_storeu_pd(c3, row[3]);
    _mm256_storeu_pd(c0 + 4, row[4]), _mm256_storeu_pd(c1 + 4, row[5]);
    _mm256_storeu_pd(c2 + 4, row[6]), _mm256_storeu_pd(c3 + 4, row[7]);
    return zero_rows;
  }

  // The same for two columns, two doubles per row: the fifth and sixth columns of a whole tile
  // at half the work of four.
  VELNOR_AVX2 static std::uint32_t solve_two_columns(const double* m, double* c0, double* c1,
                                                     std::int32_t columns) {
    __m128d row[8];
    for (std::int32_t i = 0; i < kTileRows; i += 2) {
      const __m128d x = _mm_loadu_pd(c0 + i);
      const __m128d y = _mm_loadu_pd(c1 + i);
      row[i] = _mm_unpacklo_pd(x, y);
      row[i + 1] = _mm_unpackhi_pd(x, y);
    }
#pragma GCC unroll 8
    for (std::int32_t q = 0; q < kTileRows - 1; ++q) {
      const __m128d skip = _mm_cmpeq_pd(row[q], _mm_setzero_pd());
#pragma GCC unroll 8
      for (std::int32_t i = q + 1; i < kTileRows; ++i) {
        const __m128d p = _mm_mul_pd(row[q], _mm_set1_pd(m[q * kTileRows + i]));
        row[i] = _mm_blendv_pd(_mm_add_pd(row[i], p), row[i], skip);
      }
    }
    const int lanes = (1 << columns) - 1;
    std::uint32_t zero_rows = 0;
#pragma GCC unroll 8
    for (std::int32_t q = 0; q < kTileRows; ++q) {
      const __m128d zero = _mm_cmpeq_pd(row[q], _mm_setzero_pd());
      if ((_mm_movemask_pd(zero) & lanes) != 0) zero_rows |= 1U << q;
    }
    for (std::int32_t i = 0; i < kTileRows; i += 2) {
      _mm_storeu_pd(c0 + i, _mm_unpacklo_pd(row[i], row[i + 1]));
      _mm_storeu_pd(c1 + i, _mm_unpackhi_pd(row[i], row[i + 1]));
    }
    return zero_rows;
  }

  VELNOR_AVX2 static std::uint32_t solve_tile(const double* m, double* const* c,
                                              std::int32_t columns) {
    // Missing columns read and write a spare column, and are dropped.
    alignas(32) double spare[2][kTileRows] = {};
    double* six[kTileColumns];
    for (std::int32_t j = 0; j < kTileColumns; ++j) six[j] = j < columns ? c[j] : spare[j % 2];
    std::uint32_t zero_rows =
        solve_four_columns(m, six[0], six[1], six[2], six[3], columns < 4 ? columns : 4);
    if (columns > 4) zero_rows |= solve_two_columns(m, six[4], six[5], columns - 4);
    return zero_rows;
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

std::int32_t avx2_blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  return blocked_dgefa<Avx2Kernels>(a, n, pivots);
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;  // non-zero, not necessarily 1
}

}  // namespace

const KernelSet kAvx2KernelSet = {
    "avx2",
    has_avx2,
    Avx2Kernels::idamax,
    Avx2Kernels::dscal,
    Avx2Kernels::daxpy,
    avx2_dgefa,
    avx2_dgesl,
    avx2_blocked_dgefa,
    blocked_dgefa_on<Avx2Kernels>,
};

}  // namespace velnor::detail
