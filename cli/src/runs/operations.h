// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "velnor/problem.h"

namespace velnor::cli {

// Returns the conventional operations of a factor and solve of order n, 2n^3/3 + 2n^2, which
// every rate counts: to weigh runs of different orders, not to reproduce a run's own count.
inline double conventional_operations(std::int32_t n) {
  const double d = n;
  return 2.0 * d * d * d / 3.0 + 2.0 * d * d;
}

// Returns the operations a factor and solve of order n performs at the least. A matrix whose rows
// repeat every d rows (velnor/problem.h) has at most d independent ones: its first d steps do
// their whole work, and the later ones find next to nothing left, meeting zero pivots whose
// steps are skipped (order 16400, d = 1024, ran in the time its first 1024 steps take). So only
// those d steps count; at order 40000 (d = 256) they are 1/52 of the conventional count.
inline double performed_operations(std::int32_t n) {
  if (n <= 0) return 0.0;
  const double d = n;
  const double left = n - std::min(n, kProblemPeriod / std::gcd(n, kProblemPeriod));
  return 2.0 * (d * d * d - left * left * left) / 3.0 + 2.0 * d * d;
}

// Returns the relative cost of one run of order n, for the estimate of the time a call has left:
// the factor and solve it performs, and the building and checking of the system, which cost a
// few times n² more and dominate at small orders.
inline double run_cost(std::int32_t n) {
  const double d = n;
  return performed_operations(n) + 8.0 * d * d;
}

}  // namespace velnor::cli
