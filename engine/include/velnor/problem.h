// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <numeric>

#include "velnor/column_matrix.h"

namespace velnor {

// Fills the n x n matrix with the fixed pseudo-random test matrix and b with its row sums, so that
// the exact solution is all ones. Returns the largest element value, never below +0.0. Does
// nothing and returns +0.0 when n <= 0.
double generate_problem(ColumnMatrix a, std::int32_t n, double* b);

// The generator's draws repeat with this period.
inline constexpr std::int32_t kProblemPeriod = 16384;

// Returns whether the order-n matrix has two equal rows, and so is singular: row i + d repeats
// row i when d * n is a multiple of the period, and the least such d is
// kProblemPeriod / gcd(n, kProblemPeriod). Every odd order below the period is free of it, every
// order above it has it.
constexpr bool has_repeated_rows(std::int32_t n) {
  return n > 0 && kProblemPeriod / std::gcd(n, kProblemPeriod) < n;
}

// Adds M x to y, where y has r entries and x has c. Each y[i] receives its c products in column
// order, each product rounded before it is added.
void matvec_accumulate(std::int32_t r, double* y, std::int32_t c, const double* x, ColumnMatrix m);

// Returns abs(x) scaled by 2^-52: for 1.0, the distance to the next larger double.
double machine_epsilon(double x);

}  // namespace velnor
