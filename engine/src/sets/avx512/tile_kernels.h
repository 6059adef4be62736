// SPDX-License-Identifier: Apache-2.0
#pragma once

// The AVX-512 tile kernels of the blocked factorisation. For the file that defines the AVX-512
// set alone: it sets VELNOR_KERNEL_TARGET to the AVX-512F target first.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#ifndef VELNOR_KERNEL_TARGET
#error "the AVX-512 set's file defines VELNOR_KERNEL_TARGET first"
#endif
#include "sets/kernel_policy.h"

// The written-out tile takes every general register but the stack and frame pointers and one
// more. Unoptimised builds, and GCC's AddressSanitizer with a frame pointer, keep one of those
// for themselves; there the intrinsic tile runs instead, with the same bits, and a sanitizer sees
// into it.
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__)
#define VELNOR_WRITTEN_OUT_TILE 0
#else
#define VELNOR_WRITTEN_OUT_TILE 1
#endif

namespace velnor::detail {
namespace {

// The blocked factorisation's tile: 16 rows (two registers down each column) by up to 12
// columns, so 24 accumulators, 2 multiplier registers, a broadcast pivot-row entry and a
// product take 28 of the 32 registers. Taller tiles (24 by 8, 32 by 6) and a one-register
// column (8 by 24) were slower on Zen 5 (docs/performance.md).
struct Avx512TileKernels : PlainTileKernels<16, 12> {
  // The accumulators sit in two flat arrays and the loops over columns are unrolled, so that GCC
  // keeps the whole tile in registers across the steps. The whole tile of twelve columns is
  // written out below.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static void update_columns(std::int32_t steps, const double* m,
                                                  const double* const* u, double* const* c) {
#if VELNOR_WRITTEN_OUT_TILE
    if constexpr (kColumns == kTileColumns) return update_twelve_columns(steps, m, u, c);
#endif
    __m512d top[std::size_t{kColumns}];
    __m512d bottom[std::size_t{kColumns}];
    const double* entries[std::size_t{kColumns}];
#pragma GCC unroll 12
    for (std::int32_t j = 0; j < kColumns; ++j) {
      top[j] = _mm512_loadu_pd(c[j]);
      bottom[j] = _mm512_loadu_pd(c[j] + 8);
      entries[j] = u[j];
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      const __m512d ma = _mm512_loadu_pd(m);
      const __m512d mb = _mm512_loadu_pd(m + 8);
#pragma GCC unroll 12
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m512d b = _mm512_set1_pd(entries[j][s]);
        top[j] = _mm512_add_pd(top[j], _mm512_mul_pd(b, ma));
        bottom[j] = _mm512_add_pd(bottom[j], _mm512_mul_pd(b, mb));
      }
    }
#pragma GCC unroll 12
    for (std::int32_t j = 0; j < kColumns; ++j) {
      _mm512_storeu_pd(c[j], top[j]);
      _mm512_storeu_pd(c[j] + 8, bottom[j]);
    }
  }

  // A tile of fewer than kTileRows rows, in place: the rows past it are neither read nor
  // written, so the last tile of a range needs no copy through a whole one, and a tile of at most
  // eight rows takes one register down each column instead of two. Every row it holds takes the
  // same operations in the same order as in update_columns.
  template <std::int32_t kColumns>
  VELNOR_KERNEL_TARGET static void update_short_columns(std::int32_t steps, const double* m,
                                                        const double* const* u, double* const* c,
                                                        std::int32_t rows) {
    if (rows <= 8) {
      update_masked_columns<kColumns, 1>(steps, m, u, c, static_cast<__mmask8>((1U << rows) - 1));
    } else {
      update_masked_columns<kColumns, 2>(steps, m, u, c,
                                         static_cast<__mmask8>((1U << (rows - 8)) - 1));
    }
  }

  // kRegisters registers down each column, the last of them masked to the rows in `last`.
  template <std::int32_t kColumns, std::int32_t kRegisters>
  VELNOR_KERNEL_TARGET static void update_masked_columns(std::int32_t steps, const double* m,
                                                         const double* const* u, double* const* c,
                                                         __mmask8 last) {
    constexpr std::int32_t kLast = kRegisters - 1;
    __m512d acc[std::size_t{kRegisters}][std::size_t{kColumns}];
    const double* entries[std::size_t{kColumns}];
#pragma GCC unroll 12
    for (std::int32_t j = 0; j < kColumns; ++j) {
      if constexpr (kRegisters == 2) acc[0][j] = _mm512_loadu_pd(c[j]);
      acc[kLast][j] = _mm512_maskz_loadu_pd(last, c[j] + 8 * kLast);
      entries[j] = u[j];
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      __m512d multipliers[std::size_t{kRegisters}];
#pragma GCC unroll 2
      for (std::int32_t r = 0; r < kRegisters; ++r) multipliers[r] = _mm512_loadu_pd(m + 8 * r);
#pragma GCC unroll 12
      for (std::int32_t j = 0; j < kColumns; ++j) {
        const __m512d b = _mm512_set1_pd(entries[j][s]);
#pragma GCC unroll 2
        for (std::int32_t r = 0; r < kRegisters; ++r) {
          acc[r][j] = _mm512_add_pd(acc[r][j], _mm512_mul_pd(b, multipliers[r]));
        }
      }
    }
#pragma GCC unroll 12
    for (std::int32_t j = 0; j < kColumns; ++j) {
      if constexpr (kRegisters == 2) _mm512_storeu_pd(c[j], acc[0][j]);
      _mm512_mask_storeu_pd(c[j] + 8 * kLast, last, acc[kLast][j]);
    }
  }

#if VELNOR_WRITTEN_OUT_TILE
  // The whole tile of twelve columns, written out: GCC's loop above takes one step a round, and
  // short of general registers keeps its end on the stack and a pivot-row pointer in a vector
  // register, moved back every step; this one was 3 to 6% faster at orders 1000 and 2500
  // (docs/performance.md). Two steps a round, the same operations in the same order as
  // update_columns: each product rounded by its own multiply, then added to the accumulator, so
  // the bits are the same.
  // Registers: zmm0-23 the accumulators, zmm24-25 the multipliers, zmm26-27 the broadcast entry
  // and a product; rax, rbx, rdx, rsi, rdi and r8-r14 the pivot-row entries of the twelve
  // columns; rcx the step; the multipliers in the one general register left. The step count and
  // the two arrays of pointers are read from memory.
  VELNOR_KERNEL_TARGET static void update_twelve_columns(std::int32_t steps, const double* m,
                                                         const double* const* u, double* const* c) {
    const std::int64_t n = steps;
    // clang-format off
#define VELNOR_LOAD(J, T, B)                                                              \
  "movq " #J "*8(%%rax), %%rdx\n\t"                                                       \
  "vmovupd (%%rdx), %%zmm" #T "\n\t"                                                      \
  "vmovupd 64(%%rdx), %%zmm" #B "\n\t"
#define VELNOR_STORE(J, T, B)                                                             \
  "movq " #J "*8(%%rax), %%rdx\n\t"                                                       \
  "vmovupd %%zmm" #T ", (%%rdx)\n\t"                                                      \
  "vmovupd %%zmm" #B ", 64(%%rdx)\n\t"
#define VELNOR_COLUMN(U, T, B, OFFSET)                                                    \
  "vbroadcastsd " #OFFSET "(%%" #U ",%%rcx,8), %%zmm26\n\t"                               \
  "vmulpd %%zmm26, %%zmm24, %%zmm27\n\t"                                                  \
  "vmulpd %%zmm26, %%zmm25, %%zmm26\n\t"                                                  \
  "vaddpd %%zmm27, %%zmm" #T ", %%zmm" #T "\n\t"                                          \
  "vaddpd %%zmm26, %%zmm" #B ", %%zmm" #B "\n\t"
#define VELNOR_STEP(M_OFFSET, U_OFFSET)                                                   \
  "vmovupd " #M_OFFSET "(%[m]), %%zmm24\n\t"                                              \
  "vmovupd " #M_OFFSET "+64(%[m]), %%zmm25\n\t"                                           \
  VELNOR_COLUMN(rbx, 0, 1, U_OFFSET) VELNOR_COLUMN(rdx, 2, 3, U_OFFSET)                   \
  VELNOR_COLUMN(rsi, 4, 5, U_OFFSET) VELNOR_COLUMN(rdi, 6, 7, U_OFFSET)                   \
  VELNOR_COLUMN(r8, 8, 9, U_OFFSET) VELNOR_COLUMN(r9, 10, 11, U_OFFSET)                   \
  VELNOR_COLUMN(r10, 12, 13, U_OFFSET) VELNOR_COLUMN(r11, 14, 15, U_OFFSET)               \
  VELNOR_COLUMN(r12, 16, 17, U_OFFSET) VELNOR_COLUMN(r13, 18, 19, U_OFFSET)               \
  VELNOR_COLUMN(r14, 20, 21, U_OFFSET) VELNOR_COLUMN(rax, 22, 23, U_OFFSET)
    // clang-format on
    asm volatile(
        "movq %[c], %%rax\n\t"
        VELNOR_LOAD(0, 0, 1) VELNOR_LOAD(1, 2, 3) VELNOR_LOAD(2, 4, 5)
        VELNOR_LOAD(3, 6, 7) VELNOR_LOAD(4, 8, 9) VELNOR_LOAD(5, 10, 11)
        VELNOR_LOAD(6, 12, 13) VELNOR_LOAD(7, 14, 15) VELNOR_LOAD(8, 16, 17)
        VELNOR_LOAD(9, 18, 19) VELNOR_LOAD(10, 20, 21) VELNOR_LOAD(11, 22, 23)
        "movq %[u], %%rax\n\t"
        "movq 0(%%rax), %%rbx\n\t"
        "movq 8(%%rax), %%rdx\n\t"
        "movq 16(%%rax), %%rsi\n\t"
        "movq 24(%%rax), %%rdi\n\t"
        "movq 32(%%rax), %%r8\n\t"
        "movq 40(%%rax), %%r9\n\t"
        "movq 48(%%rax), %%r10\n\t"
        "movq 56(%%rax), %%r11\n\t"
        "movq 64(%%rax), %%r12\n\t"
        "movq 72(%%rax), %%r13\n\t"
        "movq 80(%%rax), %%r14\n\t"
        "movq 88(%%rax), %%rax\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "cmpq $0, %[n]\n\t"
        "je 3f\n\t"
        // An odd step first, then pairs.
        "testq $1, %[n]\n\t"
        "je 2f\n\t"
        VELNOR_STEP(0, 0)
        "subq $-128, %[m]\n\t"
        "incq %%rcx\n\t"
        "cmpq %%rcx, %[n]\n\t"
        "je 3f\n\t"
        "2:\n\t"
        VELNOR_STEP(0, 0) VELNOR_STEP(128, 8)
        "addq $256, %[m]\n\t"
        "addq $2, %%rcx\n\t"
        "cmpq %%rcx, %[n]\n\t"
        "jne 2b\n\t"
        "3:\n\t"
        "movq %[c], %%rax\n\t"
        VELNOR_STORE(0, 0, 1) VELNOR_STORE(1, 2, 3) VELNOR_STORE(2, 4, 5)
        VELNOR_STORE(3, 6, 7) VELNOR_STORE(4, 8, 9) VELNOR_STORE(5, 10, 11)
        VELNOR_STORE(6, 12, 13) VELNOR_STORE(7, 14, 15) VELNOR_STORE(8, 16, 17)
        VELNOR_STORE(9, 18, 19) VELNOR_STORE(10, 20, 21) VELNOR_STORE(11, 22, 23)
        // The compiler cannot see that the upper halves are in use, so it would not clear them
        // for the baseline code that follows.
        "vzeroupper\n\t"
        : [m] "+r"(m)
        : [u] "m"(u), [c] "m"(c), [n] "m"(n)
        : "cc", "memory", "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11",
          "r12", "r13", "r14", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
          "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17",
          "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26",
          "xmm27");
#undef VELNOR_STEP
#undef VELNOR_COLUMN
#undef VELNOR_STORE
#undef VELNOR_LOAD
  }
#endif

  // The shuffles of the transpose. The masked forms with all lanes set are the plain ones; they
  // name no undefined operand, which GCC 12 would take for an uninitialised one.
  VELNOR_KERNEL_TARGET static __m512d low_pairs(__m512d a, __m512d b) {
    return _mm512_mask_unpacklo_pd(a, 0xff, a, b);
  }
  VELNOR_KERNEL_TARGET static __m512d high_pairs(__m512d a, __m512d b) {
    return _mm512_mask_unpackhi_pd(a, 0xff, a, b);
  }
  // Quarters 0 and 2 of a, then of b; or quarters 1 and 3.
  VELNOR_KERNEL_TARGET static __m512d even_quarters(__m512d a, __m512d b) {
    return _mm512_mask_shuffle_f64x2(a, 0xff, a, b, 0x88);
  }
  VELNOR_KERNEL_TARGET static __m512d odd_quarters(__m512d a, __m512d b) {
    return _mm512_mask_shuffle_f64x2(a, 0xff, a, b, 0xdd);
  }

  // Transposes eight registers holding eight columns of eight rows into eight registers holding
  // eight rows of eight columns; the same shuffles take them back.
  VELNOR_KERNEL_TARGET static void transpose(__m512d* r) {
    __m512d t[8];
#pragma GCC unroll 4
    for (std::int32_t k = 0; k < 4; ++k) {
      t[2 * k] = low_pairs(r[2 * k], r[2 * k + 1]);
      t[2 * k + 1] = high_pairs(r[2 * k], r[2 * k + 1]);
    }
    // u: columns 0-3 of rows {0, 4}, {2, 6}, {1, 5}, {3, 7}; v the same for columns 4-7.
    const __m512d u0 = even_quarters(t[0], t[2]), u1 = odd_quarters(t[0], t[2]);
    const __m512d u2 = even_quarters(t[1], t[3]), u3 = odd_quarters(t[1], t[3]);
    const __m512d v0 = even_quarters(t[4], t[6]), v1 = odd_quarters(t[4], t[6]);
    const __m512d v2 = even_quarters(t[5], t[7]), v3 = odd_quarters(t[5], t[7]);
    r[0] = even_quarters(u0, v0), r[4] = odd_quarters(u0, v0);
    r[1] = even_quarters(u2, v2), r[5] = odd_quarters(u2, v2);
    r[2] = even_quarters(u1, v1), r[6] = odd_quarters(u1, v1);
    r[3] = even_quarters(u3, v3), r[7] = odd_quarters(u3, v3);
  }

  // A tile's own steps for eight columns, held row by row across the columns: step q updates
  // every row below q with one multiply and one add per row, the add masked off in the columns
  // whose entry in row q is zero (a NaN entry is not). Each element thus keeps its bits or takes
  // exactly the plain loop's sum, and no step waits on moving a value between lanes. Returns the
  // rows whose entry is zero in one of the lanes of `lanes`, bit q for row q; row q's entries are
  // final once step q reads them.
  VELNOR_KERNEL_TARGET static std::uint32_t solve_eight_columns(const double* m, double* const* c,
                                                                __mmask8 lanes) {
    __m512d row[std::size_t{kTileRows}];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < 8; ++j) {
      row[j] = _mm512_loadu_pd(c[j]);
      row[j + 8] = _mm512_loadu_pd(c[j] + 8);
    }
    transpose(row);
    transpose(row + 8);
    const __m512d zero = _mm512_setzero_pd();
    std::uint32_t zero_rows = 0;
#pragma GCC unroll 16
    for (std::int32_t q = 0; q < kTileRows; ++q) {
      const __mmask8 is_zero = _mm512_cmp_pd_mask(row[q], zero, _CMP_EQ_OQ);
      if ((is_zero & lanes) != 0) zero_rows |= 1U << q;
      const __mmask8 apply = static_cast<__mmask8>(~is_zero);
#pragma GCC unroll 16
      for (std::int32_t i = q + 1; i < kTileRows; ++i) {
        const __m512d p = _mm512_mul_pd(row[q], _mm512_set1_pd(m[q * kTileRows + i]));
        row[i] = _mm512_mask_add_pd(row[i], apply, row[i], p);
      }
    }
    transpose(row);
    transpose(row + 8);
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < 8; ++j) {
      _mm512_storeu_pd(c[j], row[j]);
      _mm512_storeu_pd(c[j] + 8, row[j + 8]);
    }
    return zero_rows;
  }

  // Columns 0-7 in one pass and 8-11 in a second, the latter's other four lanes on a spare
  // column: a zmm register costs a ymm register's time on a core with whole 512-bit units, and
  // the second pass transposed in halves of registers was no faster (docs/performance.md).
  VELNOR_KERNEL_TARGET static std::uint32_t solve_tile(const double* m, double* const* c,
                                                       std::int32_t columns) {
    // Missing columns read and write the spare column, and are dropped.
    alignas(64) double spare[kTileRows] = {};
    double* sixteen[16];
    for (std::int32_t j = 0; j < 16; ++j) sixteen[j] = j < columns ? c[j] : spare;
    const std::int32_t first = columns < 8 ? columns : 8;
    std::uint32_t zero_rows =
        solve_eight_columns(m, sixteen, static_cast<__mmask8>((1U << first) - 1));
    if (columns > 8) {
      zero_rows |=
          solve_eight_columns(m, sixteen + 8, static_cast<__mmask8>((1U << (columns - 8)) - 1));
    }
    return zero_rows;
  }
};

}  // namespace
}  // namespace velnor::detail
