// SPDX-License-Identifier: Apache-2.0
#include "runs/point_limit.h"

#include <cmath>
#include <string>

namespace velnor::cli {
namespace {

// A whole number with its thousands set apart by commas, whatever the locale: 98240 -> 98,240.
std::string grouped(double value) {
  if (!std::isfinite(value)) return value > 0 ? "inf" : (value < 0 ? "-inf" : "nan");
  const std::string digits = std::to_string(std::llround(std::fabs(value)));
  std::string text = value <= -0.5 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string per_cent(double share) {
  if (!std::isfinite(share)) return std::isnan(share) ? "nan" : (share > 0 ? "inf" : "-inf");
  return std::to_string(static_cast<long long>(std::llround(100 * share))) + " %";
}

}  // namespace

std::string limit_line(const PointLimit& limit, double median_mflops) {
  const std::int32_t cpus = limit.before.cpus;
  return "Limit: " + grouped(limit.smaller()) + " Mflop/s on " + std::to_string(cpus) +
         (cpus == 1 ? " CPU" : " CPUs") + "; the median run reached " +
         per_cent(efficiency(median_mflops, limit));
}

std::string efficiency_cell(double share) { return std::isfinite(share) ? per_cent(share) : "-"; }

}  // namespace velnor::cli
