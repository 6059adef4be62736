// SPDX-License-Identifier: Apache-2.0
#include "velnor/problem.h"

#include <cmath>

namespace velnor {

double generate_problem(ColumnMatrix a, std::int32_t n, double* b) {
  if (n <= 0) return 0.0;
  std::int32_t seed = 1325;
  double largest = 0.0;
  // The draws fill A row by row although it is stored by columns.
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      seed = (3125 * seed) % 65536;  // at most 204,796,875: fits 32 bits
      // Seeds stay below 65536, so values lie in [-2, 2). The first draw: 3125 * 1325 = 4140625,
      // seed 11857, value -20911 / 16384, about -1.276.
      const double value = (static_cast<double>(seed) - 32768.0) * 0x1p-14;
      a[j][i] = value;
      // Tracks the largest signed value, not the largest magnitude.
      if (value > largest) largest = value;
    }
  }
  // b becomes the row sums of A, so the exact solution is all ones.
  for (std::int32_t i = 0; i < n; ++i) b[i] = 0.0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double* column = a[j];
    for (std::int32_t i = 0; i < n; ++i) b[i] = b[i] + column[i];
  }
  return largest;
}

// Adds to y rather than replacing it: the benchmark run passes y = -b and gets A x - b.
void matvec_accumulate(std::int32_t r, double* y, std::int32_t c, const double* x, ColumnMatrix m) {
  if (r <= 0 || c <= 0) return;
  for (std::int32_t j = 0; j < c; ++j) {
    const double* column = m[j];
    const double xj = x[j];
    for (std::int32_t i = 0; i < r; ++i) y[i] = y[i] + xj * column[i];
  }
}

double machine_epsilon(double x) { return std::fabs(x) * 0x1p-52; }

}  // namespace velnor
