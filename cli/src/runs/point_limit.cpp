// SPDX-License-Identifier: Apache-2.0
#include "runs/point_limit.h"

#include <cmath>
#include <string>

namespace velnor::cli {
namespace {

// Rounds to a whole number, so a share of 0.996 already reads as "100 %".
std::string per_cent(double share) {
  return std::to_string(static_cast<long long>(std::llround(100 * share))) + " %";
}

}  // namespace

std::string grouped_mflops(double value) {
  // llround has no defined result for infinities and NaN, so they are answered first.
  if (!std::isfinite(value)) return value > 0 ? "inf" : (value < 0 ? "-inf" : "nan");
  const std::string digits = std::to_string(std::llround(std::fabs(value)));
  // The sign follows the rounded value: -0.4 gives "0", not "-0", while -0.5 rounds away from zero
  // to "-1".
  std::string text = value <= -0.5 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 has seven, so before
    // i = 1 and i = 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::optional<double> efficiency(double median_mflops, const PointLimit& limit) {
  const double share = median_mflops / limit.smaller();
  if (!std::isfinite(share) || share > 1.0) return std::nullopt;
  return share;
}

std::string limit_line(const PointLimit& limit, double median_mflops) {
  const std::int32_t cpus = limit.before.cpus;
  std::string line = "Limit: " + grouped_mflops(limit.smaller()) + " Mflop/s on " +
                     std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs");
  if (const std::optional<double> share = efficiency(median_mflops, limit)) {
    return line + "; the median run reached " + per_cent(*share);
  }
  return line + ", which the median run's " + grouped_mflops(median_mflops) +
         " exceeds: the limit was measured wrong, and no share is given";
}

std::string efficiency_cell(std::optional<double> share) { return share ? per_cent(*share) : "-"; }

bool limits_differ_widely(const PointLimit& limit) {
  const double larger = std::max(limit.before.mflops, limit.after.mflops);
  // Measured from the smaller limit: 1000 and 1150 differ widely, as 1150 is above 1100, but 1000
  // and 1050 do not.
  return larger > (1.0 + kLimitsApart) * limit.smaller();
}

}  // namespace velnor::cli
