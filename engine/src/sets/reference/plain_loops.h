// SPDX-License-Identifier: Apache-2.0
#pragma once

// The plain loops of the vector kernels: the definition every faster kernel set must match bit
// for bit, and the oracle of the tests.
//
// Internal linkage on purpose: a translation unit built with other flags (a benchmark peer at
// -march=native, say) gets its own copy, instead of a weak symbol the linker might hand to
// everyone else.

#include <cstdint>

namespace velnor::reference {
namespace {

// The magnitude idamax compares: -v for v < 0, else v, so -0 and NaN stay as they are.
inline double magnitude(double v) { return v < 0.0 ? -v : v; }

inline std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
  if (n < 1) return -1;
  if (n == 1) return 0;
  double best = magnitude(x[s]);
  std::int32_t position = 0;
  for (std::int32_t i = 1; i < n; ++i) {
    const double m = magnitude(x[s + i]);
    if (m > best) {  // strict, and false for NaN: ties and NaN keep the earlier position
      position = i;
      best = m;
    }
  }
  return position;
}

inline void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
  for (std::int32_t i = 0; i < n; ++i) x[s + i] = x[s + i] * a;
}

inline void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                  std::int32_t sy) {
  if (n <= 0) return;
  if (a == 0.0) return;  // +0 and -0 alike; a NaN scalar is applied
  for (std::int32_t i = 0; i < n; ++i) {
    const double p = a * x[sx + i];
    y[sy + i] = y[sy + i] + p;
  }
}

// The tiled update of the blocked factorisation (blocked/lu.h) as plain loops, over tiles of
// kRows rows: each element of the tile receives the packed steps in order, the product rounded
// before its add.
template <std::int32_t kRows>
void update_tile(std::int32_t steps, const double* m, const double* const* u, double* const* c,
                 std::int32_t columns) {
  for (std::int32_t s = 0; s < steps; ++s) {
    for (std::int32_t j = 0; j < columns; ++j) {
      for (std::int32_t i = 0; i < kRows; ++i) {
        const double p = u[j][s] * m[s * kRows + i];
        c[j][i] = c[j][i] + p;
      }
    }
  }
}

// A tile's own steps in the blocked factorisation, as plain loops: step q, taken in order, updates
// the rows below row q of every column whose entry in row q is not zero. Returns the rows q whose
// entry is zero in some column, bit q for row q.
template <std::int32_t kRows>
std::uint32_t solve_tile(const double* m, double* const* c, std::int32_t columns) {
  static_assert(kRows <= 32, "the mask of zero rows has 32 bits, one per row of the tile");
  std::uint32_t zero_rows = 0;
  for (std::int32_t q = 0; q < kRows; ++q) {
    for (std::int32_t j = 0; j < columns; ++j) {
      const double u = c[j][q];
      if (u == 0.0) {
        zero_rows |= 1U << q;
        continue;
      }
      for (std::int32_t i = q + 1; i < kRows; ++i) {
        const double p = u * m[q * kRows + i];
        c[j][i] = c[j][i] + p;
      }
    }
  }
  return zero_rows;
}

}  // namespace
}  // namespace velnor::reference
