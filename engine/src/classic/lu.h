// SPDX-License-Identifier: Apache-2.0
#pragma once

// The classic factorisation and solve, written once over a kernel policy K that provides static
// idamax, dscal and daxpy. Each kernel set instantiates them with its own kernels, so the calls
// inline into the loops and the algorithm exists in one copy only.
//
// Include this after every standard header, since a kernel set may compile it for a wider
// instruction set than the rest of the program.

#include <cstddef>
#include <cstdint>

#include "velnor/column_matrix.h"

namespace velnor::detail {

// Step k of the factorisation, applied to the columns k + 1 to column_end - 1: the pivot search,
// the exchange, the scaling of the multipliers and the update of each of those columns. Returns
// false for a zero pivot, whose whole step is skipped. The blocked factorisation takes narrow
// ranges of steps through here too, so that they are the classic steps by construction.
template <class K>
bool classic_step(ColumnMatrix a, std::int32_t n, std::int32_t k, std::int32_t column_end,
                  std::int32_t* pivots) {
  double* column_k = a[k];
  const std::int32_t l = k + K::idamax(n - k, column_k, k);
  pivots[k] = l;
  if (column_k[l] == 0.0) return false;
  if (l != k) {
    const double swapped = column_k[l];
    column_k[l] = column_k[k];
    column_k[k] = swapped;
  }
  const double t = -1.0 / column_k[k];
  K::dscal(n - k - 1, t, column_k, k + 1);
  // The row exchange is applied to each column just before its update.
  for (std::int32_t j = k + 1; j < column_end; ++j) {
    double* column_j = a[j];
    const double pivot_row_entry = column_j[l];
    if (l != k) {
      column_j[l] = column_j[k];
      column_j[k] = pivot_row_entry;
    }
    K::daxpy(n - k - 1, pivot_row_entry, column_k, k + 1, column_j, k + 1);
  }
  return true;
}

// Step k as classic_step, for kernel sets with one-pass kernels: the exchanges first, then the
// later columns with a non-zero pivot-row entry (daxpy skips the others) in passes of at most
// K::kOnePassColumns, each a single pass over the rows. The first pass also scales the
// multipliers, and finds the next step's pivot where it updated column k + 1. Each element takes
// the same operations on the same operands as in classic_step, so the bits are the same, and
// the multipliers are read once a pass instead of once a column. found: the step's pivot, relative
// to k, when the step before found it, else -1; set the same way for the next step.
template <class K>
bool one_pass_step(ColumnMatrix a, std::int32_t n, std::int32_t k, std::int32_t column_end,
                   std::int32_t* pivots, std::int32_t& found) {
  double* column_k = a[k];
  const std::int32_t l = k + (found >= 0 ? found : K::idamax(n - k, column_k, k));
  found = -1;
  pivots[k] = l;
  if (column_k[l] == 0.0) return false;
  if (l != k) {
    const double swapped = column_k[l];
    column_k[l] = column_k[k];
    column_k[k] = swapped;
  }
  const double t = -1.0 / column_k[k];
  const std::int32_t rows = n - k - 1;
  double* const multipliers = column_k + k + 1;
  double* columns[std::size_t{K::kOnePassColumns}];
  double entries[std::size_t{K::kOnePassColumns}];
  std::int32_t count = 0;
  bool scaled = false;
  bool next_in_pass = false;
  const auto pass = [&] {
    if (scaled) {
      K::daxpy_columns(rows, multipliers, columns, entries, count);
    } else {
      const std::int32_t next = K::scale_and_update(rows, t, multipliers, columns, entries, count);
      if (next_in_pass) found = next;
      scaled = true;
    }
    count = 0;
  };
  for (std::int32_t j = k + 1; j < column_end; ++j) {
    double* column_j = a[j];
    const double pivot_row_entry = column_j[l];
    if (l != k) {
      column_j[l] = column_j[k];
      column_j[k] = pivot_row_entry;
    }
    if (pivot_row_entry == 0.0) continue;
    next_in_pass = next_in_pass || j == k + 1;
    columns[count] = column_j + k + 1;
    entries[count++] = pivot_row_entry;
    if (count == K::kOnePassColumns) pass();
  }
  if (count > 0) pass();
  if (!scaled) K::dscal(rows, t, column_k, k + 1);
  return true;
}

template <class K>
std::int32_t classic_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  if (n < 1) return 0;
  std::int32_t indicator = 0;
  if constexpr (requires { K::kOnePassColumns; }) {
    std::int32_t found = -1;
    for (std::int32_t k = 0; k + 1 < n; ++k) {
      if (!one_pass_step<K>(a, n, k, n, pivots, found)) indicator = k;
    }
  } else {
    for (std::int32_t k = 0; k + 1 < n; ++k) {
      if (!classic_step<K>(a, n, k, n, pivots)) indicator = k;
    }
  }
  pivots[n - 1] = n - 1;
  if (a[n - 1][n - 1] == 0.0) indicator = n - 1;
  return indicator;
}

template <class K>
void classic_dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b) {
  for (std::int32_t k = 0; k + 1 < n; ++k) {
    const std::int32_t l = pivots[k];
    const double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    K::daxpy(n - k - 1, t, a[k], k + 1, b, k + 1);
  }
  for (std::int32_t k = n - 1; k >= 0; --k) {
    b[k] = b[k] / a[k][k];
    const double t = -b[k];
    K::daxpy(k, t, a[k], 0, b, 0);
  }
}

}  // namespace velnor::detail
