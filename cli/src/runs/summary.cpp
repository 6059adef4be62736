// SPDX-License-Identifier: Apache-2.0
#include "runs/summary.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velnor::cli {
namespace {

void sort_nan_last(std::vector<double>& values) {
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return std::isnan(a) ? false : (std::isnan(b) || a < b); });
}

double median_of_sorted(const std::vector<double>& sorted) {
  const std::size_t middle = sorted.size() / 2;
  return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

// The quantile between the closest ranks, interpolated linearly (as R's default and NumPy's):
// at the median of an even count it is the mean of the middle two, as median_of_sorted.
double quantile_of_sorted(const std::vector<double>& sorted, double p) {
  const double place = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(place);
  const double fraction = place - static_cast<double>(below);
  // An exact rank takes its value as it is: an infinity is then no NaN.
  if (fraction == 0.0 || below + 1 == sorted.size()) return sorted[below];
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

}  // namespace

Spread spread_of(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  sort_nan_last(sorted);
  Spread s;
  s.min = sorted.front();
  s.q1 = quantile_of_sorted(sorted, 0.25);
  s.median = median_of_sorted(sorted);
  s.q3 = quantile_of_sorted(sorted, 0.75);
  s.max = sorted.back();
  for (double& value : sorted) value = std::fabs(value - s.median);
  sort_nan_last(sorted);
  s.mad = median_of_sorted(sorted);
  return s;
}

bool spreads_widely(const Spread& mflops) { return mflops.mad > kWideSpread * mflops.median; }

double percent_of(double part, double whole) { return 100.0 * part / whole; }

std::optional<double> median_of(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  return spread_of(values).median;
}

PointSummary RunFigures::summary(const std::optional<PointLimit>& limit) const {
  return {.runs = count(),
          .mflops = mflops_.spread(),
          .time = time_.spread(),
          .norm_res = norm_res_.spread(),
          .limit = limit};
}

std::size_t RunFigures::bytes_held() const {
  return mflops_.bytes_held() + time_.bytes_held() + norm_res_.bytes_held();
}

void RunFigures::add(const BenchmarkResult& result) {
  mflops_.add(result.mflops);
  time_.add(result.time);
  norm_res_.add(result.norm_res);
}

}  // namespace velnor::cli
