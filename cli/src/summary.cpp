// SPDX-License-Identifier: Apache-2.0
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velnor::cli {

// Keeps three figures of each run and reduces each list to its smallest, median and largest value.
// Sorting works on a copy, so the gathered lists stay in run order.
Spread spread_of(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  // A plain less-than is no valid ordering once a NaN is present; here NaN, 3, 1 sorts to 1, 3,
  // NaN, with median 3.
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return std::isnan(a) ? false : (std::isnan(b) || a < b); });
  const std::size_t middle = sorted.size() / 2;
  const double median =
      sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
  return {sorted.front(), median, sorted.back()};
}

}  // namespace velnor::cli

namespace velnor::cli {

void RunFigures::add(const BenchmarkResult& result) {
  mflops_.push_back(result.mflops);
  time_.push_back(result.time);
  norm_res_.push_back(result.norm_res);
}

}  // namespace velnor::cli
