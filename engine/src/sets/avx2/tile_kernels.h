// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX2 tile kernels of the blocked factorisation. For the file that defines the AVX2 set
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

// The blocked factorisation's tile: 8 rows (two registers down each column) by up to 6
// columns, so 12 accumulators, 2 multiplier registers, a broadcast pivot-row entry and a
// product fill the 16 registers. Zen 3 and later Intel cores issue two multiplies and two adds
// per cycle, so separate instructions reach the same peak as fused ones would, without
// changing a bit.
struct Avx2TileKernels : PlainTileKernels<8, 6> {
  // The accumulators sit in two flat arrays and the loops over columns are unrolled, so that GCC
  // keeps the whole tile in registers across the steps instead of storing it back every step.
  // The whole tile of six columns is written out below.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static void update_columns(std::int32_t steps, const double* m,
                                                  const double* const* u, double* const* c) {
    if constexpr (kColumns == kTileColumns) return update_six_columns(steps, m, u, c);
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
  // the bits are the same (its speed against the loop above: docs/performance.md).
  // Registers: ymm0-11 the accumulators, ymm12-13 the multipliers, ymm14-15 the broadcast entry
  // and a product; r8-r11, rdx and rax the pivot-row entries of the six columns; rcx the step.
  VELNOR_KERNEL_TARGET static void update_six_columns(std::int32_t steps, const double* m,
                                                      const double* const* u, double* const* c) {
    update_six_column_tiles(steps, m, u, c, 1);
  }

  // Whole tiles of six columns one below the other, `tiles` of them from c, each taking the same
  // `steps` steps, the multipliers of each tile following the last's in m (as they are packed):
  // update_six_columns in a loop that keeps the pivot-row entries' pointers and the steps where
  // they are, so that a tile costs its loads and stores of the accumulators and no call. Each
  // tile's operations are update_six_columns's, in the same order.
  VELNOR_KERNEL_TARGET static void update_six_column_tiles(std::int32_t steps, const double* m,
                                                           const double* const* u, double* const* c,
                                                           std::int32_t tiles) {
    const std::int64_t n = steps;
    std::int64_t offset = 0;  // the tile's first row, in bytes from c[j]
    std::int64_t remaining = tiles;
    // clang-format off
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
#define VELNOR_LOAD_AT(J, T, B)                                                           \
  "movq " #J "*8(%[c]), %%rax\n\t"                                                        \
  "vmovupd (%%rax,%[offset]), %%ymm" #T "\n\t"                                            \
  "vmovupd 32(%%rax,%[offset]), %%ymm" #B "\n\t"
#define VELNOR_STORE_AT(J, T, B)                                                          \
  "movq " #J "*8(%[c]), %%rax\n\t"                                                        \
  "vmovupd %%ymm" #T ", (%%rax,%[offset])\n\t"                                            \
  "vmovupd %%ymm" #B ", 32(%%rax,%[offset])\n\t"
    // clang-format on
    asm volatile(
        "1:\n\t"
        VELNOR_LOAD_AT(0, 0, 1) VELNOR_LOAD_AT(1, 2, 3) VELNOR_LOAD_AT(2, 4, 5)
        VELNOR_LOAD_AT(3, 6, 7) VELNOR_LOAD_AT(4, 8, 9) VELNOR_LOAD_AT(5, 10, 11)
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
        VELNOR_STORE_AT(0, 0, 1) VELNOR_STORE_AT(1, 2, 3) VELNOR_STORE_AT(2, 4, 5)
        VELNOR_STORE_AT(3, 6, 7) VELNOR_STORE_AT(4, 8, 9) VELNOR_STORE_AT(5, 10, 11)
        "addq $64, %[offset]\n\t"
        "decq %[remaining]\n\t"
        "jne 1b\n\t"
        "vzeroupper\n\t"
        : [m] "+r"(m), [offset] "+r"(offset), [remaining] "+r"(remaining)
        : [u] "r"(u), [c] "r"(c), [n] "r"(n)
        : "cc", "memory", "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2",
          "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15");
#undef VELNOR_STORE_AT
#undef VELNOR_LOAD_AT
#undef VELNOR_STEP
#undef VELNOR_COLUMN
  }

  // Transposes four registers holding four columns of four rows into four registers holding
  // four rows of four columns, and back.
  VELNOR_KERNEL_TARGET static void transpose(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) {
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
  VELNOR_KERNEL_TARGET static std::uint32_t solve_four_columns(const double* m, double* c0,
                                                               double* c1, double* c2, double* c3,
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
  VELNOR_KERNEL_TARGET static std::uint32_t solve_two_columns(const double* m, double* c0,
                                                              double* c1, std::int32_t columns) {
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

  VELNOR_KERNEL_TARGET static std::uint32_t solve_tile(const double* m, double* const* c,
                                                       std::int32_t columns) {
    // Missing columns read and write a spare column, and are dropped. Cleared only when used,
    // and by vector stores: GCC clears the whole array with a string store, which costs as much
    // as a sixth of the solve.
    alignas(32) double spare[2][kTileRows];
    if (columns < kTileColumns) {
      for (std::int32_t i = 0; i < 2 * kTileRows; i += 4)
        _mm256_store_pd(spare[i / kTileRows] + i % kTileRows, _mm256_setzero_pd());
    }
    double* six[kTileColumns];
    for (std::int32_t j = 0; j < kTileColumns; ++j) six[j] = j < columns ? c[j] : spare[j % 2];
    std::uint32_t zero_rows =
        solve_four_columns(m, six[0], six[1], six[2], six[3], columns < 4 ? columns : 4);
    if (columns > 4) zero_rows |= solve_two_columns(m, six[4], six[5], columns - 4);
    return zero_rows;
  }
};

}  // namespace
}  // namespace velnor::detail
